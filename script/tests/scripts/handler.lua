-- A handler chunk: defines the handler's global function, which records its
-- arguments and counts its calls in globals.
function h_00000001(activity, payload, table)
    calls = (calls or 0) + 1
    last = payload
end
