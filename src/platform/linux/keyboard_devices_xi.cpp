#include "platform/linux/keyboard_devices_xi.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>
#include <cstring>

#include "platform/linux/x11_error_scope.hpp"

namespace orvane::platform::linux {

namespace {

// The server marks the keyboards of XTest with this device property; older
// servers only by name.
bool is_synthetic(Display* display, const XIDeviceInfo& device) {
    if (device.name && std::strstr(device.name, "XTEST")) return true;
    const Atom marker = XInternAtom(display, "XTEST Device", True);
    if (marker == None) return false;
    int count = 0;
    Atom* properties = XIListProperties(display, device.deviceid, &count);
    const bool marked =
        properties && std::find(properties, properties + count, marker) != properties + count;
    if (properties) XFree(properties);
    return marked;
}

bool key_down(const XKeyState& state, unsigned char keycode) {
    return keycode / 8 < 32 && (state.keys[keycode / 8] >> (keycode % 8)) & 1;
}

}  // namespace

std::vector<unsigned char> held_on_physical_keyboards(Display* display,
                                                      const std::vector<unsigned char>& keycodes) {
    std::vector<unsigned char> held;
    // A device that vanishes meanwhile refuses to open: that is no failure
    // of the caller's requests.
    XErrorScope scope(display);
    int opcode = 0, event = 0, error = 0;
    if (keycodes.empty() || !XQueryExtension(display, "XInputExtension", &opcode, &event, &error))
        return held;
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    if (!devices) return held;
    for (int i = 0; i < count; ++i) {
        const XIDeviceInfo& device = devices[i];
        if (device.use != XISlaveKeyboard || !device.enabled || is_synthetic(display, device))
            continue;
        // The per-device key state is a request of the input extension's
        // first version; it answers for slave devices, which is what a
        // keyboard plugged into the machine is.
        XDevice* opened = XOpenDevice(display, static_cast<XID>(device.deviceid));
        if (!opened) continue;
        if (XDeviceState* state = XQueryDeviceState(display, opened)) {
            const XInputClass* item = state->data;
            for (int c = 0; c < state->num_classes; ++c) {
                if (item->c_class == KeyClass) {
                    const auto& keys = *reinterpret_cast<const XKeyState*>(item);
                    for (const unsigned char keycode : keycodes) {
                        if (key_down(keys, keycode) &&
                            std::find(held.begin(), held.end(), keycode) == held.end())
                            held.push_back(keycode);
                    }
                }
                item = reinterpret_cast<const XInputClass*>(reinterpret_cast<const char*>(item) +
                                                            item->length);
            }
            XFreeDeviceState(state);
        }
        XCloseDevice(display, opened);
    }
    XIFreeDeviceInfo(devices);
    return held;
}

}  // namespace orvane::platform::linux
