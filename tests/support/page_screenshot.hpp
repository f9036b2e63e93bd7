// The current window's page as WebDriver draws it, kept beside the page
// tests' screenshots for a look at what the user saw.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/program_session.hpp"

namespace orvane::testing {

// A page script that keeps the web view drawing: unless `window[name]` is
// already on the page, a pixel-sized element that takes no input and holds
// no text is added, and it changes between two fully transparent colours on
// every frame until it is removed (`window[name].remove()`).
inline std::string frame_tick_script(const std::string& name) {
    return "if (!window['" + name + R"JS(']?.isConnected) {
      const tick = document.createElement('div');
      tick.setAttribute('aria-hidden', 'true');
      tick.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none';
      document.body.append(tick);
      let odd = false;
      const step = () => {
        if (!tick.isConnected) return;
        odd = !odd;
        tick.style.backgroundColor = odd ? 'rgba(255,255,255,0)' : 'rgba(0,0,0,0)';
        requestAnimationFrame(step);
      };
      requestAnimationFrame(step);
      window[')JS" +
           name + R"JS('] = tick;
    }
)JS";
}

// WebDriver's screenshot waits for the web view's next drawn frame, and a
// page that has finished drawing draws none until something changes: a
// pixel-sized, fully transparent element changes colour on every frame while
// the picture is taken, then goes.
inline void save_page_screenshot(ProgramSession& program, const std::string& name) {
    program.execute_async("const done = arguments[arguments.length - 1];\n" +
                          frame_tick_script("__screenshotTick") +
                          "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));");
    const auto shot =
        program.driver().call("GET", "/session/" + program.driver().session() + "/screenshot");
    program.execute("window.__screenshotTick?.remove();");
    ASSERT_TRUE(shot.is_string()) << name << ": " << shot.dump();
    gsize size = 0;
    guchar* bytes = g_base64_decode(shot.get<std::string>().c_str(), &size);
    std::filesystem::create_directories(ORVANE_UI_TEST_OUTPUT);
    std::ofstream(std::filesystem::path(ORVANE_UI_TEST_OUTPUT) / (name + ".png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    g_free(bytes);
}

}  // namespace orvane::testing
