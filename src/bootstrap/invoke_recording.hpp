/*
 * Declares the bodies that answer recording and Fn-key calls. The Async ones keep using the Call
 * after suspending, so the caller must keep it alive until they finish.
 */
#pragma once

#include "bootstrap/invoke_bodies.hpp"

// Bodies of the recording and Fn-key commands (invoke_recording.cpp).
namespace orvane::bootstrap::invoke::bodies {

Async start_recording(const Call& call);
Async stop_recording(const Call& call);
Async get_recording_state(const Call& call);
Async insert_text(const Call& call);
void get_input_devices(const Call& call);
Async start_fn_key_monitor(const Call& call);
Async stop_fn_key_monitor(const Call& call);
Async get_fn_key_state(const Call& call);
Async is_fn_key_available(const Call& call);

}  // namespace orvane::bootstrap::invoke::bodies
