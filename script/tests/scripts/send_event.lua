-- Builds test events from script arguments. Each sender records how many
-- results the event global gave back.
function send_all(text)
    results = #{ELuaTestAllFields(300.7, -1.5, "12", -2.9, 16777217, 0.25, 0.5,
                                  "abc", "abc", text, {}, 5)}
end

function send_short()
    results = #{ELuaTestAllFields(300.7, -1.5, "12", -2.9, 16777217, 0.25, 0.5,
                                  "abc", "abc", "text", {})}
end

function send_flagless() results = #{ELuaTestFlagless(1)} end
function send_unknown_type() results = #{ELuaTestUnknownType(1)} end
function send_oversized() results = #{ELuaTestOversized(1)} end
function send_unregistered() results = #{ELuaTestNobodyRegistered(1)} end

function send_text(n)
    ELuaTestText("held " .. n)
end
