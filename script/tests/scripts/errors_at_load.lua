-- A chunk whose main function fails while it runs.
local t = nil
t.field = 1
