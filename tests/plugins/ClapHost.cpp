// The CLAP test host: entry, factory, one plugin, its params, latency and state extensions,
// and the host side of the latency, params and state extensions (DPF calls the host's latency
// extension when the latency changes, so a host must offer it).
#include <clap/entry.h>
#include <clap/events.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/host.h>
#include <clap/plugin-factory.h>
#include <clap/plugin.h>
#include <clap/process.h>

#include <cstring>
#include <map>

#include "FormatHost.h"
#include "ModuleLoader.h"

namespace pelvar_plugin_test {
namespace {

// Loads a CLAP binary, creates its single plugin and drives it behind the FormatInstance
// interface. Open has to succeed before the other methods run, because it fills in the plugin, its
// extensions, the channel count and the parameter ids that they use without checking. Parameter
// changes wait in a fixed queue until Process hands them over as input events and empties it, so
// Parameter and SaveState can reflect a change after the next block. Calls from the plugin back
// into the host land in constant tables whose callbacks do nothing.
constexpr uint32_t kMaxQueuedChanges = 16;

const clap_host_latency_t kHostLatency = {[](const clap_host_t*) {}};
const clap_host_params_t kHostParams = {[](const clap_host_t*, clap_param_rescan_flags) {},
                                        [](const clap_host_t*, clap_id, clap_param_clear_flags) {},
                                        [](const clap_host_t*) {}};
const clap_host_state_t kHostState = {[](const clap_host_t*) {}};

// Extensions are matched by the text of the id, since the plugin binary has its own copy of the id
// strings and pointers would differ. An unlisted id gets null, which is how CLAP says an extension
// is not offered.
const void* HostExtension(const clap_host_t*, const char* id) {
    if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &kHostLatency;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kHostParams;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &kHostState;
    return nullptr;
}

// One constant host serves all instances. It has to outlive every plugin, which keeps the pointer
// given to create_plugin, and it can be shared because no callback needs per-instance data
// (host_data is null).
const clap_host_t kHost = {CLAP_VERSION,
                           nullptr,
                           "Pelvar test host",
                           "Pelvar",
                           "",
                           "0",
                           HostExtension,
                           [](const clap_host_t*) {},
                           [](const clap_host_t*) {},
                           [](const clap_host_t*) {}};

class ClapInstance : public FormatInstance {
public:
    // CLAP wants a plugin deactivated before destroy, hence the order. The plugin is still null
    // when Open failed before create_plugin returned one.
    ~ClapInstance() override {
        if (!plugin) return;
        Deactivate();
        plugin->destroy(plugin);
    }

    bool Open(const std::string& path, std::string* error) {
        // A host initialises each loaded binary's entry once.
        static std::map<std::string, const clap_plugin_entry_t*> entries;
        // A reference into the map: the first lookup of a path inserts null, and the assignment at
        // the end of the block fills that slot. A failed load leaves it null, so a later Open of
        // the same path tries again, while a second instance of a loaded binary skips init.
        const clap_plugin_entry_t*& entry = entries[path];
        if (!entry) {
            void* module = OpenModule(path, error);
            if (!module) return false;
            auto found = static_cast<const clap_plugin_entry_t*>(FindSymbol(module, "clap_entry"));
            if (!found) return Fail(error, "no clap_entry");
            if (!clap_version_is_compatible(found->clap_version))
                return Fail(error, "CLAP version");
            if (!found->init(path.c_str())) return Fail(error, "entry init failed");
            entry = found;
        }
        auto factory =
            static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
        if (!factory || factory->get_plugin_count(factory) != 1) return Fail(error, "factory");
        const clap_plugin_descriptor_t* descriptor = factory->get_plugin_descriptor(factory, 0);
        plugin = factory->create_plugin(factory, &kHost, descriptor->id);
        if (!plugin) return Fail(error, "create_plugin refused");
        // Extensions may be queried once init has succeeded, so this comes before the
        // get_extension calls. On failure the destructor still destroys the plugin.
        if (!plugin->init(plugin)) return Fail(error, "init failed");
        params = static_cast<const clap_plugin_params_t*>(
            plugin->get_extension(plugin, CLAP_EXT_PARAMS));
        latency = static_cast<const clap_plugin_latency_t*>(
            plugin->get_extension(plugin, CLAP_EXT_LATENCY));
        state =
            static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
        auto ports = static_cast<const clap_plugin_audio_ports_t*>(
            plugin->get_extension(plugin, CLAP_EXT_AUDIO_PORTS));
        if (!params || !latency || !state || !ports) return Fail(error, "missing an extension");
        clap_audio_port_info_t port;
        if (ports->count(plugin, true) != 1 || !ports->get(plugin, 0, true, &port))
            return Fail(error, "expected one input port");
        // The input port's width is used for the output buffer too: 2 for stereo, 1 for mono.
        channels = port.channel_count;
        name = descriptor->name;
        for (uint32_t i = 0; i < params->count(plugin); ++i) {
            clap_param_info_t info;
            // Name and id are pushed together, so one index addresses both vectors. IdOf relies on
            // the plugin listing its parameters in DpfParameter's order.
            if (params->get_info(plugin, i, &info)) {
                parameterNames.push_back(info.name);
                parameterIds.push_back(info.id);
            }
        }
        return true;
    }

    std::string Name() const override { return name; }
    uint32_t InputCount() const override { return channels; }
    std::vector<std::string> ParameterNames() const override { return parameterNames; }

    bool Activate(double rateHz, uint32_t maxFrames) override {
        if (!plugin->activate(plugin, rateHz, 1, maxFrames)) return false;
        // Set before start_processing, so that if the plugin refuses to start, Deactivate still
        // undoes the activation.
        isActive = true;
        isProcessing = plugin->start_processing(plugin);
        return isProcessing;
    }

    // Undoes Activate in reverse, as CLAP requires processing to stop before deactivation.
    // Clearing both flags makes a repeated call do nothing, which the destructor relies on after
    // an explicit Deactivate.
    void Deactivate() override {
        if (isProcessing) plugin->stop_processing(plugin);
        if (isActive) plugin->deactivate(plugin);
        isProcessing = isActive = false;
    }

    uint32_t Latency() override { return latency->get(plugin); }

    void SetParameter(DpfParameter parameter, double value) override {
        // With 16 changes already waiting, further ones are dropped until Process empties the
        // queue.
        if (queued == kMaxQueuedChanges) return;
        clap_event_param_value_t& event = changes[queued++];
        // Clears what an earlier block left in the slot. The cookie becomes null, so the plugin
        // has to find the parameter by its id.
        event = clap_event_param_value_t{};
        event.header.size = sizeof(event);
        // Offset 0 puts the change at the first frame of the next block. Events must be sorted by
        // time, and equal times keep that true in whatever order they were queued.
        event.header.time = 0;
        event.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
        event.header.type = CLAP_EVENT_PARAM_VALUE;
        event.param_id = IdOf(parameter);
        event.note_id = -1;
        // In CLAP, -1 is a wildcard: the change applies to the whole plugin and not to one note,
        // port, channel or key.
        event.port_index = event.channel = event.key = -1;
        event.value = value;
    }

    double Parameter(DpfParameter parameter) override {
        // Remains -1 if the plugin does not write a value, which no parameter range in these tests
        // contains.
        double value = -1.0;
        params->get_value(plugin, IdOf(parameter), &value);
        return value;
    }

    void Process(const float* const* inputs, float* const* outputs, uint32_t frames) override {
        clap_audio_buffer_t in{const_cast<float**>(inputs), nullptr, channels, 0, 0};
        clap_audio_buffer_t out{const_cast<float**>(outputs), nullptr, channels, 0, 0};
        // The instance travels as the list's ctx, so EventCount and EventAt read its queue
        // directly. The queue must stay untouched until process returns.
        clap_input_events_t events{this, EventCount, EventAt};
        // Events sent by the plugin are accepted and discarded.
        clap_output_events_t sink{
            nullptr, [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};
        clap_process_t process{};
        // CLAP's value for a host without a steady sample clock. The transport stays null from the
        // zeroing above, meaning a free-running host.
        process.steady_time = -1;
        process.frames_count = frames;
        process.audio_inputs = &in;
        process.audio_outputs = &out;
        process.audio_inputs_count = 1;
        process.audio_outputs_count = 1;
        process.in_events = &events;
        process.out_events = &sink;
        plugin->process(plugin, &process);
        queued = 0;
    }

    std::vector<uint8_t> SaveState() override {
        std::vector<uint8_t> bytes;
        // The callback is a plain C function pointer, so the lambda cannot capture and reaches the
        // vector through ctx. Returning the full size tells the plugin that nothing is left to
        // write.
        clap_ostream_t stream{&bytes, [](const clap_ostream_t* s, const void* data, uint64_t size) {
                                  auto* target = static_cast<std::vector<uint8_t>*>(s->ctx);
                                  const auto* from = static_cast<const uint8_t*>(data);
                                  target->insert(target->end(), from, from + size);
                                  return static_cast<int64_t>(size);
                              }};
        // A failed save gives an empty vector, so a partly written state is never returned.
        if (!state->save(plugin, &stream)) bytes.clear();
        return bytes;
    }

    bool LoadState(const std::vector<uint8_t>& bytes) override {
        struct Reader {
            const std::vector<uint8_t>* bytes;
            size_t position;
        } reader{&bytes, 0};
        clap_istream_t stream{&reader, [](const clap_istream_t* s, void* data, uint64_t size) {
                                  auto* r = static_cast<Reader*>(s->ctx);
                                  const size_t left = r->bytes->size() - r->position;
                                  // Hands out at most what is left: with 10 bytes stored, reads of
                                  // 8 return 8, then 2, then 0, which CLAP takes as the end of the
                                  // stream.
                                  const size_t n = size < left ? static_cast<size_t>(size) : left;
                                  if (n) std::memcpy(data, r->bytes->data() + r->position, n);
                                  r->position += n;
                                  return static_cast<int64_t>(n);
                              }};
        return state->load(plugin, &stream);
    }

private:
    static bool Fail(std::string* error, const char* what) {
        *error = what;
        return false;
    }
    static uint32_t EventCount(const clap_input_events_t* list) {
        return static_cast<const ClapInstance*>(list->ctx)->queued;
    }
    static const clap_event_header_t* EventAt(const clap_input_events_t* list, uint32_t index) {
        // The header is the first member of the event, so the plugin can cast this pointer back to
        // the full parameter event after checking its type.
        return &static_cast<const ClapInstance*>(list->ctx)->changes[index].header;
    }
    clap_id IdOf(DpfParameter parameter) const {
        const size_t index = static_cast<size_t>(parameter);
        // A parameter the plugin did not list gives CLAP_INVALID_ID instead of reading past the
        // vector.
        return index < parameterIds.size() ? parameterIds[index] : CLAP_INVALID_ID;
    }

    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_latency_t* latency = nullptr;
    const clap_plugin_state_t* state = nullptr;
    std::string name;
    uint32_t channels = 0;
    std::vector<std::string> parameterNames;
    std::vector<clap_id> parameterIds;
    bool isActive = false;
    bool isProcessing = false;
    clap_event_param_value_t changes[kMaxQueuedChanges];
    uint32_t queued = 0;
};

}  // namespace

std::unique_ptr<FormatInstance> CreateClapInstance(const std::string& path, std::string* error) {
    auto instance = std::make_unique<ClapInstance>();
    // Returning null also frees the half-opened instance, whose destructor destroys the plugin if
    // it was created.
    if (!instance->Open(path, error)) return nullptr;
    return instance;
}

}  // namespace pelvar_plugin_test
