-- Reads resolved globals: an event sender, an unknown name, a message sender.
function h_00000003()
    return EAnyEventName, UnknownName, print
end
