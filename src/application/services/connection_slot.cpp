/*
 * Empties the connection slot within one hold of its lock: the given_up mark is read or set, the
 * held client is checked against the caller's choice, and a match is moved out to the caller.
 * Where the connection state changes under that hold, its lock is taken second, so the order is
 * slot, then state.
 */
#include "application/services/connection_slot.hpp"

#include "events/emit.hpp"
#include "network/websocket_client.hpp"

namespace orvane::application::services::connection_slot {

namespace asio = boost::asio;
using network::ConnectionState;

namespace {

bool same_client(const std::shared_ptr<network::WebSocketClient>& held,
                 const std::weak_ptr<network::WebSocketClient>& named) {
    // Neither ordering before the other means one owner. This still holds after `named` has
    // expired, when lock() would give null.
    return !held.owner_before(named) && !named.owner_before(held);
}

// Whether the slot, as it is held now, is this call's to empty.
bool is_ours(const std::shared_ptr<network::WebSocketClient>& held, const Emptying& how) {
    switch (how.whose) {
        case Whose::Held:
            return held && (!how.only_if || how.only_if(*held));
        case Whose::This:
            return held && same_client(held, how.client);
        case Whose::ThisOrNone:
            // An empty slot passes too, so the result can be emptied with a null client.
            return !held || same_client(held, how.client);
    }
    return false;
}

}  // namespace

asio::awaitable<Emptied> empty_slot(state::WsClientSlot& slot, const Emptying& how) {
    Emptied out;
    {
        auto held = co_await slot.lock();
        const bool honoured =
            how.given_up == GivenUp::Honour && how.record && how.record->given_up.load();
        const bool ours = !honoured && is_ours(*held, how);
        if (how.given_up == GivenUp::Mark) {
            auto record = how.record;
            // Looked up before the client is moved out, while the slot still names it.
            if (!record && ours && *held && how.connections)
                record = how.connections->of(*held, how.answer_wait);
            // Comes before the early return, so a given record is marked even if the slot is left
            // alone.
            if (record) record->given_up = true;
        }
        if (!ours) {
            out.kept = static_cast<bool>(*held);
            co_return out;
        }
        out.client = std::move(*held);
        held->reset();
        out.emptied = true;
        if (how.report == Report::UnderLock) {
            auto state = co_await how.connection_state->lock();
            *state = ConnectionState::disconnected();
            events::emit_connection_state_changed(*how.app, *state);
        } else if (how.report == Report::ToCaller) {
            {
                auto state = co_await how.connection_state->lock();
                *state = ConnectionState::disconnected();
            }
            auto state = co_await how.connection_state->lock();
            out.reported = *state;
        }
    }
    // Reached only after an emptying: a slot that was not this call's has returned above.
    if (how.report == Report::AfterLock) {
        auto state = co_await how.connection_state->lock();
        *state = ConnectionState::disconnected();
        events::emit_connection_state_changed(*how.app, *state);
    }
    co_return out;
}

asio::awaitable<Emptied> empty_slot(state::WsClientSlot& slot) {
    // The defaults take any held client; an already empty slot gives emptied = false.
    static const Emptying whatever_it_holds;
    co_return co_await empty_slot(slot, whatever_it_holds);
}

}  // namespace orvane::application::services::connection_slot
