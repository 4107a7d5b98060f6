-- The first activity's handler: marks the shared payload table, counts its
-- runs in the activity's table and may ask for a heap reset.
function h_00000011(activity, payload, table)
    table.runs = (table.runs or 0) + 1
    payload.first = table.runs
    if payload.Reason == 99 then
        Lua.ResetHeap()
    end
end
