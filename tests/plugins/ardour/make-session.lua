-- Creates an Ardour session on the dummy backend: one stereo track named "noisy" with the
-- plugin inserted at the top of its processors, set to the given strength and mode, and
-- saves it. Run by ardour7-lua; its arguments come from the environment (Lua sessions take
-- no command line):
--   PELVAR_SESSION_DIR, PELVAR_RATE, PELVAR_PLUGIN_TYPE (VST3, LV2, LADSPA),
--   PELVAR_PLUGIN_ID, PELVAR_STRENGTH, PELVAR_MODE
local function env(name)
    local value = os.getenv(name)
    assert(value, name .. " is not set")
    return value
end

assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
local dir = env("PELVAR_SESSION_DIR")
assert(create_session(dir, "pelvar", tonumber(env("PELVAR_RATE"))), "session not created")

local tracks = Session:new_audio_track(2, 2, nil, 1, "noisy", ARDOUR.PresentationInfo.max_order,
    ARDOUR.TrackMode.Normal, true)
local track = tracks:front()
assert(not track:isnil(), "no track")

local kind = ARDOUR.PluginType[env("PELVAR_PLUGIN_TYPE")]
local processor = ARDOUR.LuaAPI.new_plugin(Session, env("PELVAR_PLUGIN_ID"), kind, "")
assert(not processor:isnil(), "plugin not found: " .. env("PELVAR_PLUGIN_ID"))
assert(track:add_processor_by_index(processor, 0, nil, true) == 0, "plugin not inserted")

-- Controls by name, whatever index each format gives them.
local insert = processor:to_plugininsert()
local plugin = insert:plugin(0)
local wanted = {Strength = tonumber(env("PELVAR_STRENGTH")), Mode = tonumber(env("PELVAR_MODE"))}
local set = 0
for id = 0, plugin:parameter_count() - 1 do
    local label = plugin:parameter_label(id)
    if wanted[label] and plugin:parameter_is_control(id) and plugin:parameter_is_input(id) then
        local control = insert:to_automatable():automation_control(
            Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, id), false)
        assert(not control:isnil(), "no control for " .. label)
        control:set_value(wanted[label], PBD.GroupControlDisposition.NoGroup)
        set = set + 1
    end
end
assert(set == 2, "found " .. set .. " of the controls Strength and Mode")
-- The host hands control changes to the plugin with the next processed cycle. Let a few
-- cycles run, so the state the plugin saves with the session (VST3's component state) holds
-- the new values: the export then runs with them from its first frame.
assert(ARDOUR.LuaAPI.wait_for_process_callback(8, 5000), "the engine does not run")
print("pelvar: latency reported to Ardour: " .. processor:signal_latency())

Session:save_state("", false, false, false, false, false)
close_session()
quit()
