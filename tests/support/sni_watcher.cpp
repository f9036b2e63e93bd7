/*
 * Exports a watcher object on the session bus through GDBus and records the tray items that
 * register with it. The constructor only starts things: the outcome of the name request and the
 * incoming method calls arrive later as callbacks, while the main context is iterated, which the
 * two wait methods do. Callbacks and waits share owned_ and items_ without a lock, so they have to
 * run on one thread.
 */
#include "support/sni_watcher.hpp"

#include <stdexcept>

namespace orvane::testing {
namespace {

// GDBus checks the arguments of a call against this description before it calls on_method, which
// relies on both methods taking exactly one string.
constexpr const char* watcher_xml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg name="service" type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg name="service" type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

constexpr const char* watcher_path = "/StatusNotifierWatcher";
constexpr const char* watcher_interface = "org.kde.StatusNotifierWatcher";

}  // namespace

SniWatcher::SniWatcher() {
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus_) {
        std::string text = error->message;
        g_error_free(error);
        throw std::runtime_error("no session bus: " + text);
    }
    info_ = g_dbus_node_info_new_for_xml(watcher_xml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        &SniWatcher::on_method, &SniWatcher::on_property, nullptr, {}};
    // The object is exported before the name is requested, so a client that sees the name appear
    // already finds the object behind it.
    registration_ = g_dbus_connection_register_object(bus_, watcher_path, info_->interfaces[0],
                                                      &vtable, this, nullptr, &error);
    if (!registration_) {
        std::string text = error->message;
        g_error_free(error);
        throw std::runtime_error("cannot export the watcher: " + text);
    }
    owner_ = g_bus_own_name_on_connection(
        bus_, watcher_interface, G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer self) {
            static_cast<SniWatcher*>(self)->owned_ = 1;
        },
        [](GDBusConnection*, const gchar*, gpointer self) {
            static_cast<SniWatcher*>(self)->owned_ = -1;
        },
        this, nullptr);
}

SniWatcher::~SniWatcher() {
    // The name goes first, so clients see the watcher leave before its object disappears, and the
    // connection goes last because the steps before it use it.
    if (owner_) g_bus_unown_name(owner_);
    if (registration_) g_dbus_connection_unregister_object(bus_, registration_);
    if (info_) g_dbus_node_info_unref(info_);
    if (bus_) g_object_unref(bus_);
}

bool SniWatcher::wait_until_owned(std::chrono::milliseconds timeout) {
    // owned_ leaves 0 on either outcome, so a lost name ends the wait at once and the second test
    // tells the two apart.
    return pump_until([this] { return owned_ != 0; }, timeout) && owned_ == 1;
}

bool SniWatcher::wait_for_items(std::size_t count, std::chrono::milliseconds timeout) {
    // Counts registrations, not distinct items: one that registers twice fills two places, and an
    // item that leaves the bus stays in the list.
    return pump_until([&] { return items_.size() >= count; }, timeout);
}

void SniWatcher::on_method(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*,
                           const gchar* method, GVariant* parameters,
                           GDBusMethodInvocation* invocation, gpointer self) {
    auto* watcher = static_cast<SniWatcher*>(self);
    // The & in the format borrows the string from parameters, so it is not freed here; Item keeps
    // its own copy.
    const gchar* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
        // Items name either their object path (on the caller's connection)
        // or a bus name of their own with the standard path.
        Item item =
            service[0] == '/' ? Item{sender, service} : Item{service, "/StatusNotifierItem"};
        // Built before the move below empties item. A caller ":1.42" that passes "/Tray" is
        // announced as ":1.42/Tray".
        const std::string full = item.bus_name + item.object_path;
        watcher->items_.push_back(std::move(item));
        g_dbus_connection_emit_signal(bus, nullptr, watcher_path, watcher_interface,
                                      "StatusNotifierItemRegistered",
                                      g_variant_new("(s)", full.c_str()), nullptr);
    }
    // A host registration comes straight here: it gets its empty reply and leaves no record.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* SniWatcher::on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                  const gchar* property, GError**, gpointer self) {
    auto* watcher = static_cast<SniWatcher*>(self);
    if (g_strcmp0(property, "RegisteredStatusNotifierItems") == 0) {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
        for (const auto& item : watcher->items_) {
            g_variant_builder_add(&builder, "s", (item.bus_name + item.object_path).c_str());
        }
        return g_variant_builder_end(&builder);
    }
    if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0)
        return g_variant_new_boolean(TRUE);
    if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    return nullptr;
}

}  // namespace orvane::testing
