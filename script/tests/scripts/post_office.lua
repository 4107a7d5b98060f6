-- Handlers of two activities for the same message kind, and one that raises a
-- message of its own. Each keeps a count in its activity's table.
function h_0000000A(activity, payload, table)
    table.count = (table.count or 0) + 1
    firstReason = payload and payload.Reason
    firstPayloadIsNil = payload == nil
    if payload then payload.seenBy = "first" end
end

function h_0000000B(activity, payload, table)
    table.count = (table.count or 0) + 1
    secondReason = payload.Reason
    secondSaw = payload.seenBy
    secondRacer = payload.Racer
end

function h_0000000C(activity, payload, table)
    if not countdownPosted then
        countdownPosted = true
        MCountdownDone("Gameplay")
    end
end

function post_finished(racer, reason)
    MNotifyRacerFinished("Gameplay", racer, reason)
end

function post_finished_elsewhere(racer, reason)
    MNotifyRacerFinished("Frontend", racer, reason)
end
