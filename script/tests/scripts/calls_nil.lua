-- A handler that calls a global no one defines.
function h_00000002()
    NoSuchFunction()
end
