// The VST3 test host, written against DPF's C-style VST3 interface headers: the module's entry
// and factory, one component with its audio processor and (single-component) edit controller,
// and the host side a plugin needs: the host application, a component handler, the input
// parameter changes of a block and a memory stream for the state. Host objects are laid out as
// the interfaces want them (a pointer to the method table first) and counted; they belong to
// the instance, which outlives every reference the plugin takes.
#include <travesty/audio_processor.h>
#include <travesty/base.h>
#include <travesty/bstream.h>
#include <travesty/component.h>
#include <travesty/edit_controller.h>
#include <travesty/factory.h>
#include <travesty/host.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "FormatHost.h"
#include "ModuleLoader.h"

namespace pelvar_plugin_test {
namespace {

// Loads a VST3 plugin, wires its component, audio processor and edit controller to small host
// objects and runs it. Each host object pairs a constant table of free functions with its own
// data; the plugin calls the functions with the object's address, and Self turns that back into
// the object. Open does the wiring and lists the visible parameters. SetParameter only queues a
// change in `changes`; the next Process delivers it and empties the queue. State travels through a
// MemoryStream that lives for one call. The destructor undoes as much as Open got done.
constexpr int32_t kMaxPoints = 16;
// One queue for each parameter; ChangesAdd refuses a further id.
constexpr size_t kParameterCount = 3;
constexpr const char* kAudioModuleCategory = "Audio Module Class";

// What every host object starts with: its method table and its reference count.
template <class Table>
struct HostObject {
    const Table* table;
    uint32_t references;
};

template <class Object>
Object* Self(void* self) {
    return static_cast<Object*>(self);
}

uint32_t V3_API AddReference(void* self) {
    // Treats the object as one with a bare FUnknown table, whichever table it has: the count lies
    // behind a single pointer in all of them, so its place is the same.
    return ++Self<HostObject<v3_funknown>>(self)->references;
}
uint32_t V3_API Release(void* self) {
    // Nothing is freed at 0, since the objects are members of the instance or locals of a call;
    // the count starts at 1 for that owner.
    return --Self<HostObject<v3_funknown>>(self)->references;
}

// query_interface for an object that offers only FUnknown and `iid`.
template <const v3_tuid* kIid>
v3_result V3_API QueryOne(void* self, const v3_tuid iid, void** object) {
    // The id is a template argument because the function receives only `self`, so each interface
    // gets its own instantiation to put in its table. A match hands out a new reference, which the
    // plugin has to release.
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, *kIid)) {
        AddReference(self);
        *object = self;
        return V3_OK;
    }
    *object = nullptr;
    return V3_NO_INTERFACE;
}

std::string Narrow(const int16_t* text, size_t size) {
    std::string out;
    // Keeps the low byte of each 16-bit unit, which suits ASCII titles only, and stops at the
    // terminator or after `size` units.
    for (size_t i = 0; i < size && text[i]; ++i) out += static_cast<char>(text[i]);
    return out;
}

// The host application: a name, and no objects to create.
v3_result V3_API HostName(void*, v3_str_128 name) {
    const char kName[] = "Pelvar test host";
    // sizeof takes the type, because the parameter `name` is a pointer and its size would cover
    // only the first few characters. The zeros also end the string, as the loop leaves out the
    // terminator.
    std::memset(name, 0, sizeof(v3_str_128));
    for (size_t i = 0; i + 1 < sizeof(kName); ++i) name[i] = kName[i];
    return V3_OK;
}
v3_result V3_API HostCreate(void*, v3_tuid, v3_tuid, void** object) {
    *object = nullptr;
    return V3_NO_INTERFACE;
}
const v3_host_application_cpp kHostApplication = {
    {QueryOne<&v3_host_application_iid>, AddReference, Release}, {HostName, HostCreate}};

// The component handler: the plugin's edits and restart requests, which a test has no use for.
v3_result V3_API HandlerEdit(void*, v3_param_id) {
    return V3_OK;
}
v3_result V3_API HandlerPerform(void*, v3_param_id, double) {
    return V3_OK;
}
v3_result V3_API HandlerRestart(void*, int32_t) {
    return V3_OK;
}
// The plugin expects FUnknown's three methods followed directly by the interface's own in one
// table; the base class and the member give that order.
struct ComponentHandlerTable : v3_funknown {
    v3_component_handler handler;
};
// The entries follow the interface's method order. HandlerEdit appears twice, for the begin and
// the end of an edit, which share a signature.
const ComponentHandlerTable kComponentHandler = {
    {QueryOne<&v3_component_handler_iid>, AddReference, Release},
    {HandlerEdit, HandlerPerform, HandlerEdit, HandlerRestart}};

// One parameter's changes within a block.
struct ParameterQueue : HostObject<v3_param_value_queue_cpp> {
    v3_param_id id;
    // Only the first `count` entries of the two arrays are valid; entry i of one belongs to entry
    // i of the other.
    int32_t count;
    int32_t offsets[kMaxPoints];
    double values[kMaxPoints];
};
v3_param_id V3_API QueueId(void* self) {
    return Self<ParameterQueue>(self)->id;
}
int32_t V3_API QueueCount(void* self) {
    return Self<ParameterQueue>(self)->count;
}
v3_result V3_API QueuePoint(void* self, int32_t index, int32_t* offset, double* value) {
    ParameterQueue* queue = Self<ParameterQueue>(self);
    if (index < 0 || index >= queue->count) return V3_INVALID_ARG;
    *offset = queue->offsets[index];
    *value = queue->values[index];
    return V3_OK;
}
v3_result V3_API QueueAdd(void* self, int32_t offset, double value, int32_t* index) {
    ParameterQueue* queue = Self<ParameterQueue>(self);
    // A 17th point is refused and the stored ones stay. Points keep the order in which they were
    // added and are not sorted by offset, so the caller has to add them in time order.
    if (queue->count == kMaxPoints) return V3_NOMEM;
    queue->offsets[queue->count] = offset;
    queue->values[queue->count] = value;
    if (index) *index = queue->count;
    ++queue->count;
    return V3_OK;
}
const v3_param_value_queue_cpp kQueueTable = {
    {QueryOne<&v3_param_value_queue_iid>, AddReference, Release},
    {QueueId, QueueCount, QueuePoint, QueueAdd}};

// The block's input parameter changes: a queue for each parameter that changed.
struct ParameterChanges : HostObject<v3_param_changes_cpp> {
    ParameterQueue queues[kParameterCount];
    int32_t used;
};
int32_t V3_API ChangesCount(void* self) {
    return Self<ParameterChanges>(self)->used;
}
v3_param_value_queue** V3_API ChangesAt(void* self, int32_t index) {
    ParameterChanges* changes = Self<ParameterChanges>(self);
    if (index < 0 || index >= changes->used) return nullptr;
    // The queue's first member is its table pointer, so the queue's address already serves as the
    // interface pointer.
    return reinterpret_cast<v3_param_value_queue**>(&changes->queues[index]);
}
v3_param_value_queue** V3_API ChangesAdd(void* self, v3_param_id* id, int32_t* index) {
    ParameterChanges* changes = Self<ParameterChanges>(self);
    // A parameter that already has a queue in this block gets it back, so there is one queue per
    // id.
    for (int32_t i = 0; i < changes->used; ++i) {
        if (changes->queues[i].id == *id) {
            *index = i;
            return reinterpret_cast<v3_param_value_queue**>(&changes->queues[i]);
        }
    }
    if (changes->used == static_cast<int32_t>(kParameterCount)) return nullptr;
    ParameterQueue& queue = changes->queues[changes->used];
    // Filled in on each use: the queues start out zeroed, and resetting the count drops the points
    // of an earlier block.
    queue.table = &kQueueTable;
    queue.references = 1;
    queue.id = *id;
    queue.count = 0;
    *index = changes->used++;
    return reinterpret_cast<v3_param_value_queue**>(&queue);
}
const v3_param_changes_cpp kChangesTable = {
    {QueryOne<&v3_param_changes_iid>, AddReference, Release},
    {ChangesCount, ChangesAt, ChangesAdd}};

// A stream over bytes in memory, as hosts keep a plugin's state in a session.
struct StreamTable : v3_funknown {
    v3_bstream stream;
};
struct MemoryStream : HostObject<StreamTable> {
    std::vector<uint8_t> bytes;
    // Stays between 0 and bytes.size(); the subtraction in StreamRead depends on it.
    size_t position;
};
v3_result V3_API StreamRead(void* self, void* buffer, int32_t size, int32_t* done) {
    MemoryStream* stream = Self<MemoryStream>(self);
    const size_t left = stream->bytes.size() - stream->position;
    // Reads what is left and still reports success: at position 8 of 12 bytes, a request for 10
    // gives 4. A negative size counts as 0.
    const size_t n = std::min(left, static_cast<size_t>(std::max(size, 0)));
    if (n) std::memcpy(buffer, stream->bytes.data() + stream->position, n);
    stream->position += n;
    if (done) *done = static_cast<int32_t>(n);
    return V3_OK;
}
v3_result V3_API StreamWrite(void* self, void* buffer, int32_t size, int32_t* done) {
    MemoryStream* stream = Self<MemoryStream>(self);
    const size_t n = static_cast<size_t>(std::max(size, 0));
    // Overwrites from the position on and grows only for the rest: 4 bytes written at position 8
    // of 10 make the stream 12 long.
    if (stream->bytes.size() < stream->position + n) stream->bytes.resize(stream->position + n);
    if (n) std::memcpy(stream->bytes.data() + stream->position, buffer, n);
    stream->position += n;
    if (done) *done = static_cast<int32_t>(n);
    return V3_OK;
}
v3_result V3_API StreamSeek(void* self, int64_t offset, int32_t mode, int64_t* result) {
    MemoryStream* stream = Self<MemoryStream>(self);
    const int64_t base = mode == V3_SEEK_SET   ? 0
                         : mode == V3_SEEK_CUR ? static_cast<int64_t>(stream->position)
                                               : static_cast<int64_t>(stream->bytes.size());
    const int64_t target = base + offset;
    // The end itself is a valid place, beyond it is not. With 12 bytes, -4 from the end leads to
    // 8, and 1 from the end is refused.
    if (target < 0 || target > static_cast<int64_t>(stream->bytes.size())) return V3_INVALID_ARG;
    stream->position = static_cast<size_t>(target);
    if (result) *result = target;
    return V3_OK;
}
v3_result V3_API StreamTell(void* self, int64_t* position) {
    *position = static_cast<int64_t>(Self<MemoryStream>(self)->position);
    return V3_OK;
}
const StreamTable kStreamTable = {{QueryOne<&v3_bstream_iid>, AddReference, Release},
                                  {StreamRead, StreamWrite, StreamSeek, StreamTell}};

template <class Interface>
Interface** As(void* object) {
    return static_cast<Interface**>(object);
}

class Vst3Instance : public FormatInstance {
public:
    ~Vst3Instance() override {
        Deactivate();
        if (controller) {
            // Detached before the release, as the handler is a member and goes away with the
            // instance.
            v3_cpp_obj(controller)->set_component_handler(controller, nullptr);
            v3_cpp_obj_unref(controller);
        }
        if (processor) v3_cpp_obj_unref(processor);
        if (component) {
            // Terminate pairs with a successful initialize; a component that never got that far is
            // just released.
            if (isInitialised) v3_cpp_obj_terminate(component);
            v3_cpp_obj_unref(component);
        }
    }

    bool Open(const std::string& path, std::string* error) {
        // A host enters each loaded module once and keeps its factory for the whole process:
        // the map is never destroyed, so the factories stay reachable to the leak checker.
        static auto& factories = *new std::map<std::string, v3_plugin_factory**>;
        // A reference to the map's entry, null for a new path. Setting it below stores the factory
        // for later instances, which then skip the module's entry function.
        v3_plugin_factory**& factory = factories[path];
        if (!factory) {
            void* module = OpenModule(path, error);
            if (!module) return false;
#ifdef _WIN32
            auto enter = reinterpret_cast<bool (*)()>(FindSymbol(module, "InitDll"));
            if (!enter || !enter()) return Fail(error, "InitDll failed");
#else
            auto enter = reinterpret_cast<bool (*)(void*)>(FindSymbol(module, "ModuleEntry"));
            if (!enter || !enter(module)) return Fail(error, "ModuleEntry failed");
#endif
            auto get = reinterpret_cast<void* (*)()>(FindSymbol(module, "GetPluginFactory"));
            if (!get) return Fail(error, "no GetPluginFactory");
            factory = static_cast<v3_plugin_factory**>(get());
            if (!factory) return Fail(error, "no factory");
        }
        v3_class_info info{};
        int32_t found = -1;
        for (int32_t i = 0; i < v3_cpp_obj(factory)->num_classes(factory); ++i) {
            if (v3_cpp_obj(factory)->get_class_info(factory, i, &info) == V3_OK &&
                std::strcmp(info.category, kAudioModuleCategory) == 0) {
                // Leaves the loop while `info` still describes the match; the name and class id
                // below are taken from it.
                found = i;
                break;
            }
        }
        if (found < 0) return Fail(error, "no audio module class");
        name = info.name;
        void* object = nullptr;
        if (v3_cpp_obj(factory)->create_instance(factory, info.class_id, v3_component_iid,
                                                 &object) != V3_OK ||
            !object)
            return Fail(error, "create_instance refused");
        component = As<v3_component>(object);
        if (v3_cpp_obj_initialize(component, As<v3_funknown>(&host)) != V3_OK)
            return Fail(error, "initialize failed");
        isInitialised = true;
        // Each successful query adds a reference, which the destructor releases.
        if (v3_cpp_obj_query_interface(component, v3_audio_processor_iid, &processor) != V3_OK ||
            !processor)
            return Fail(error, "no audio processor");
        if (v3_cpp_obj_query_interface(component, v3_edit_controller_iid, &controller) != V3_OK ||
            !controller)
            return Fail(error, "no edit controller in the component");
        v3_cpp_obj(controller)
            ->set_component_handler(controller, As<v3_component_handler>(&handler));

        if (v3_cpp_obj(component)->get_bus_count(component, V3_AUDIO, V3_INPUT) != 1 ||
            v3_cpp_obj(component)->get_bus_count(component, V3_AUDIO, V3_OUTPUT) != 1)
            return Fail(error, "expected one audio bus each way");
        v3_bus_info bus{};
        if (v3_cpp_obj(component)->get_bus_info(component, V3_AUDIO, V3_INPUT, 0, &bus) != V3_OK)
            return Fail(error, "no input bus info");
        channels = static_cast<uint32_t>(bus.channel_count);
        // Two channels mean left and right, any other count is treated as mono; the same layout is
        // requested for input and output.
        v3_speaker_arrangement arrangement =
            channels == 2 ? (V3_SPEAKER_L | V3_SPEAKER_R) : V3_SPEAKER_M;
        if (v3_cpp_obj(processor)->set_bus_arrangements(processor, &arrangement, 1, &arrangement,
                                                        1) != V3_OK)
            return Fail(error, "bus arrangement refused");
        for (int32_t i = 0; i < v3_cpp_obj(controller)->get_parameter_count(controller); ++i) {
            v3_param_info parameter{};
            if (v3_cpp_obj(controller)->get_parameter_info(controller, i, &parameter) != V3_OK ||
                (parameter.flags & V3_PARAM_IS_HIDDEN))
                continue;
            // Hidden parameters are left out, so that a position in these two lists corresponds to
            // DpfParameter's value; IdOf relies on this.
            parameterNames.push_back(Narrow(parameter.title, 128));
            parameterIds.push_back(parameter.param_id);
        }
        return true;
    }

    std::string Name() const override {
        return name;
    }
    uint32_t InputCount() const override {
        return channels;
    }
    std::vector<std::string> ParameterNames() const override {
        return parameterNames;
    }

    bool Activate(double rateHz, uint32_t maxFrames) override {
        // VST3 fixes the order: setup comes while the component is inactive, and processing starts
        // after activation. If the last step fails isActive stays set, so Deactivate still undoes
        // the activation.
        v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, static_cast<int32_t>(maxFrames), rateHz};
        if (v3_cpp_obj(processor)->setup_processing(processor, &setup) != V3_OK) return false;
        if (v3_cpp_obj(component)->set_active(component, true) != V3_OK) return false;
        isActive = true;
        isProcessing = v3_cpp_obj(processor)->set_processing(processor, true) == V3_OK;
        return isProcessing;
    }

    void Deactivate() override {
        // Goes in the reverse order of Activate; the flags let only steps that succeeded be
        // undone, so a repeated call does nothing.
        if (isProcessing) v3_cpp_obj(processor)->set_processing(processor, false);
        if (isActive) v3_cpp_obj(component)->set_active(component, false);
        isProcessing = isActive = false;
    }

    uint32_t Latency() override {
        return v3_cpp_obj(processor)->get_latency_samples(processor);
    }

    void SetParameter(DpfParameter parameter, double value) override {
        v3_param_id id = IdOf(parameter);
        const double normalised =
            v3_cpp_obj(controller)->plain_parameter_to_normalised(controller, id, value);
        int32_t index = 0;
        // Queued at offset 0, the start of the next block; until then the plugin is not told the
        // value. Two calls for one parameter before a Process make two points, the later one last.
        v3_param_value_queue** queue = ChangesAdd(&changes, &id, &index);
        if (queue) QueueAdd(queue, 0, normalised, nullptr);
    }

    double Parameter(DpfParameter parameter) override {
        const v3_param_id id = IdOf(parameter);
        const double normalised = v3_cpp_obj(controller)->get_parameter_normalised(controller, id);
        return v3_cpp_obj(controller)->normalised_parameter_to_plain(controller, id, normalised);
    }

    void Process(const float* const* inputs, float* const* outputs, uint32_t frames) override {
        v3_audio_bus_buffers in{};
        in.num_channels = static_cast<int32_t>(channels);
        in.channel_buffers_32 = const_cast<float**>(inputs);
        v3_audio_bus_buffers out{};
        out.num_channels = static_cast<int32_t>(channels);
        out.channel_buffers_32 = const_cast<float**>(outputs);
        v3_param_changes** inputChanges = As<v3_param_changes>(&changes);
        v3_process_data data{};
        data.process_mode = V3_REALTIME;
        data.symbolic_sample_size = V3_SAMPLE_32;
        data.nframes = static_cast<int32_t>(frames);
        data.num_input_buses = data.num_output_buses = 1;
        data.inputs = &in;
        data.outputs = &out;
        data.input_params = inputChanges;
        v3_cpp_obj(processor)->process(processor, &data);
        // Emptied only after process has read it; otherwise the same changes would be sent again
        // with the next block.
        changes.used = 0;
    }

    std::vector<uint8_t> SaveState() override {
        // The count of 1 is this function's own reference; the stream is a local, so the plugin
        // may use it only during the call.
        MemoryStream stream{{&kStreamTable, 1}, {}, 0};
        if (v3_cpp_obj(component)->get_state(component, As<v3_bstream>(&stream)) != V3_OK)
            stream.bytes.clear();
        return stream.bytes;
    }

    bool LoadState(const std::vector<uint8_t>& bytes) override {
        MemoryStream stream{{&kStreamTable, 1}, bytes, 0};
        if (v3_cpp_obj(component)->set_state(component, As<v3_bstream>(&stream)) != V3_OK)
            return false;
        // The controller shows the restored values as a host's editor would.
        stream.position = 0;
        // Needs the rewind: set_state has moved the position, and from the end of the stream the
        // controller would read 0 bytes.
        return v3_cpp_obj(controller)->set_component_state(controller, As<v3_bstream>(&stream)) ==
               V3_OK;
    }

private:
    static bool Fail(std::string* error, const char* what) {
        *error = what;
        return false;
    }
    v3_param_id IdOf(DpfParameter parameter) const {
        const size_t index = static_cast<size_t>(parameter);
        // The id VST3 reserves for no parameter, used when the plugin listed fewer parameters than
        // the enum's value needs.
        return index < parameterIds.size() ? parameterIds[index] : 0xFFFFFFFFu;
    }

    HostObject<v3_host_application_cpp> host{&kHostApplication, 1};
    HostObject<ComponentHandlerTable> handler{&kComponentHandler, 1};
    ParameterChanges changes{{&kChangesTable, 1}, {}, 0};
    v3_component** component = nullptr;
    v3_audio_processor** processor = nullptr;
    v3_edit_controller** controller = nullptr;
    bool isInitialised = false;
    bool isActive = false;
    bool isProcessing = false;
    std::string name;
    uint32_t channels = 0;
    std::vector<std::string> parameterNames;
    std::vector<v3_param_id> parameterIds;
};

}  // namespace

std::unique_ptr<FormatInstance> CreateVst3Instance(const std::string& path, std::string* error) {
    auto instance = std::make_unique<Vst3Instance>();
    if (!instance->Open(path, error)) return nullptr;
    return instance;
}

}  // namespace pelvar_plugin_test
