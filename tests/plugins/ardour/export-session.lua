-- Loads the session made by make-session.lua (with the noisy file placed on the track) and
-- exports the master bus as 32-bit float WAV, frames [0, PELVAR_FRAMES), into
-- PELVAR_EXPORT_DIR with the preset PELVAR_PRESET_ID.
local function env(name)
    local value = os.getenv(name)
    assert(value, name .. " is not set")
    return value
end

assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
assert(load_session(env("PELVAR_SESSION_DIR"), "pelvar"), "session not loaded")

local export = Session:simple_export()
assert(export:set_preset(env("PELVAR_PRESET_ID")), "export preset not found")
export:set_name("exported")
export:set_folder(env("PELVAR_EXPORT_DIR"))
export:set_range(0, tonumber(env("PELVAR_FRAMES")))
assert(export:run_export(), "export failed")
close_session()
quit()
