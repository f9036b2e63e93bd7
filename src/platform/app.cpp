/*
 * Composes showing and hiding the main window from the virtual requests by label, so an AppHandle
 * implementation supplies only the single steps.
 */
#include "platform/app.hpp"

namespace orvane::platform {

void AppHandle::show_main_window() {
    if (!has_window(main_window_label)) return;
    (void)set_always_on_top(main_window_label, true);
    (void)show_window(main_window_label);
    (void)focus_window(main_window_label);
}

void AppHandle::hide_main_window() {
    if (!has_window(main_window_label)) return;
    (void)hide_window(main_window_label);
}

}  // namespace orvane::platform
