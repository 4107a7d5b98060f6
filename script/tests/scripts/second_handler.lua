-- The second activity's handler: reads what the first wrote into the payload.
function h_00000012(activity, payload, table)
    table.runs = (table.runs or 0) + 1
    seenFirst = payload.first
    seenReason = payload.Reason
end
