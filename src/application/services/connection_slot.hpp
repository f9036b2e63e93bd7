// The one way the connection slot is emptied. Each caller says which client
// it gives up, what it does to that connection's given_up mark, and whether
// and when "disconnected" is reported; the rest is the same for all.
//
// The lock rule. A connection's given_up mark is set and read only under the
// slot's lock. Whoever gives a client up marks it in the same hold in which
// it takes the client out; the client's message handler, at its link's end,
// reads the mark in a hold of its own before it decides whether that end is
// its to report. So the handler either finds the mark or finds its client
// still in the slot, never a client gone without a mark.
//
// The client taken out is handed back to the caller, to be released after
// the slot's lock: its last reference may end the client, and with it the
// channels other tasks wait on.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <optional>

#include "application/services/pending_answers.hpp"
#include "application/state/app_state.hpp"
#include "platform/app.hpp"

namespace orvane::application::services::connection_slot {

// Which client the slot gives up.
enum class Whose {
    // Whatever it holds, or only a held client `only_if` picks.
    Held,
    // `client` only: a newer client in the slot is left there.
    This,
    // `client`, or none: an empty slot counts as `client`'s and is reported
    // as its end.
    ThisOrNone,
};

// What the operation does to the given_up mark.
enum class GivenUp {
    Leave,
    // Sets it: on `record` when one is given, whether or not the slot still
    // holds `client`; else on the record of the client taken out, found in
    // `connections` (nothing is marked when nothing is taken out).
    Mark,
    // A connection already marked (`record`) is not this call's: the slot is
    // left as it is and nothing is reported; whoever gave it up reports its
    // own states.
    Honour,
};

// Whether and when "disconnected" is set and reported, once the slot is
// emptied. Set under the slot's lock, it comes before whatever a connect that
// stores a newer client meanwhile reports.
enum class Report {
    None,
    // Set and emitted under the slot's lock.
    UnderLock,
    // Set and emitted after the slot's lock is released.
    AfterLock,
    // Set under the slot's lock and read back there; the caller emits what
    // was read (Emptied::reported) once its own work is done.
    ToCaller,
};

struct Emptying {
    Whose whose = Whose::Held;
    // For This and ThisOrNone; compared by owner, as callers may hold it weakly.
    std::weak_ptr<network::WebSocketClient> client{};
    // For Held: asked under the slot's lock, with the client held; true takes
    // it out. None takes out whatever is held.
    std::function<bool(network::WebSocketClient&)> only_if{};

    GivenUp given_up = GivenUp::Leave;
    std::shared_ptr<ConnectionDictations> record{};
    ConnectionRegistry* connections = nullptr;
    PendingAnswers::Clock::duration answer_wait{};

    Report report = Report::None;
    state::ConnectionStateLock* connection_state = nullptr;
    // For UnderLock and AfterLock.
    platform::AppHandle* app = nullptr;
};

struct Emptied {
    // The client taken out, if the slot held one.
    std::shared_ptr<network::WebSocketClient> client;
    // The slot was this call's to empty (and was reported, if asked).
    bool emptied = false;
    // The slot still holds a client that this call left there.
    bool kept = false;
    // With Report::ToCaller, the state read back under the slot's lock.
    std::optional<network::ConnectionState> reported;
};

// `how` is read while the call runs. Callers name their options in a
// variable: g++ 12 destroys a temporary made in a co_await expression twice
// (the options' function among it). That can go with a compiler that does not.
boost::asio::awaitable<Emptied> empty_slot(state::WsClientSlot& slot, const Emptying& how);

// Takes out whatever the slot holds, marking and reporting nothing.
boost::asio::awaitable<Emptied> empty_slot(state::WsClientSlot& slot);

}  // namespace orvane::application::services::connection_slot
