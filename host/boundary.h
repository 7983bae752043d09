/*
 * The binary boundary between a module library and its host.
 *
 * Everything the host and the library exchange is described here: plain
 * records of 32-bit little-endian words and plain functions whose arguments
 * the caller removes (cdecl). The host's native form is 32-bit x86, where every
 * record has the exact size and offsets checked at the end of this file.
 *
 * 64-bit builds (development and tools) keep every record's fields in the same
 * order with natural C types: every field that holds an address (pointers, the
 * entries, `object`, `hostData`, `HostEvent.extra`, the reserved words of the
 * ModuleRecord) is pointer-sized; integer and float fields stay 32-bit.
 *   HostCallback      (record*, int32 opcode, int32 a, int32 b, intptr c, int32 d) -> intptr
 *   dispatcher entry  (record*, int32 opcode, int32 a, int32 b, void* c, float d) -> intptr
 *   ProcessFunctionInfo  int32 1, int32 sizeof(ProcessFunction), pointer, int32 0
 *
 * Two kinds of statement follow. "The library ..." says what this library
 * does and answers: a host may rely on it. "The host MUST / SHOULD ..." is
 * the host's contract, which the library relies on: a host that breaks a
 * MUST is outside it, even where this library happens to cope (as noted); a
 * SHOULD is what the library is built for, and a host that departs from it
 * gets defined but poorer results.
 *
 * Order of calls. The host MUST:
 *   1. call getModuleProperties(0, record) before it makes an instance;
 *   2. call makeModule(0, 1, callback, hostData) once per instance and keep
 *      the ModuleRecord it answers (null: no instance was made);
 *   3. send DISPATCH_OPEN before the first process call (an event before it
 *      finds no pins), and DISPATCH_CLOSE last: after it, neither the record
 *      nor the instance may be used;
 *   4. before every process call, store each pin's value at the
 *      variableAddress its description gave (for a sample pin the address of
 *      a buffer of at least start + count floats, valid for the call; for a
 *      list pin the 16-bit item index);
 *   5. read record.processEntry afresh for every process call, and call it
 *      with count >= 0.
 * The host SHOULD send DISPATCH_SET_SAMPLE_RATE and DISPATCH_SET_BLOCK_SIZE
 * (when it wants other values than 44100 and 1024) before DISPATCH_OPEN: a
 * module reads the rate and the block size when it opens. It MAY ask
 * DISPATCH_GET_PIN_PROPERTIES at any time between makeModule and
 * DISPATCH_CLOSE.
 *
 * Threads. The library starts no thread and takes no lock. It runs on
 * whichever thread calls it, and an instance calls the host back only from
 * inside a call the host made into it, on that thread. Nothing an instance
 * holds is atomic or locked, so the host MUST NOT overlap two calls into one
 * instance (dispatcher, event or process entry), nor two
 * DISPATCH_GET_PROCESS_FUNCTION requests to any instances, which share one
 * answer block. Calls into different instances MAY run on different threads
 * at the same time: beyond that block they share only the about text, which
 * is finished before its address is first handed out.
 *
 * Real time. The library's process and event entries allocate, free, lock,
 * log and throw nothing, and a process call costs time linear in its sample
 * count: the host MAY call them on its audio thread. makeModule, DISPATCH_OPEN and
 * DISPATCH_CLOSE allocate or free memory, and the first getModuleProperties
 * builds the about text: the host SHOULD make those calls off its audio
 * thread.
 */
#ifndef VESK_HOST_BOUNDARY_H
#define VESK_HOST_BOUNDARY_H

#include <stddef.h>
#include <stdint.h>

#if defined(__i386__) || defined(_M_IX86)
/* The caller removes the arguments. */
#define VESK_CDECL __attribute__((cdecl))
/* For definitions the host calls: its ABI promises only 4-byte stack
 * alignment on entry, and SSE spills need 16. */
#define VESK_HOST_ENTRY __attribute__((cdecl, force_align_arg_pointer))
#else
#define VESK_CDECL
#define VESK_HOST_ENTRY
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ModuleRecord ModuleRecord;
typedef struct HostEvent HostEvent;

/* ---- Requests an instance sends to its host (HostCallback opcodes) ----
 * The library sends them only from inside a call the host made into the
 * instance, on that thread, and only through the instance's HostCallback:
 * with a null callback none is sent and every answer counts as 0. The host
 * MUST answer each without calling back into the instance. */
enum HostOpcode {
    HOST_SET_OUTPUT_STATUS = 0,        /* a: output pin, b: PinStatus, c: sample clock; answer ignored */
    HOST_IS_PIN_CONNECTED = 1,         /* a: pin; answer non-zero when connected */
    HOST_GET_SAMPLE_CLOCK = 3,         /* answer passed back unchanged as c of HOST_SET_OUTPUT_STATUS */
    HOST_GET_PIN_BUFFER = 7,           /* a: pin; answer the pin's value storage, or 0 */
    HOST_REQUEST_SLEEP = 10,           /* the instance may be put to sleep; answer ignored */
    HOST_GET_PIN_COUNT = 14,           /* answer the number of pins the host holds */
    HOST_PROCESS_FUNCTION_CHANGED = 22 /* processEntry already holds the new address; answer ignored */
};

/* ---- Requests the host sends through the dispatcher entry ----
 * The library answers as noted; the order they come in is the host's
 * contract, given at the top of this file. */
enum DispatchOpcode {
    DISPATCH_OPEN = 0,                 /* answer 0 */
    DISPATCH_CLOSE = 1,                /* destroys the instance; answer 1 */
    DISPATCH_SET_SAMPLE_RATE = 2,      /* d: samples per second; answer 0 */
    DISPATCH_SET_BLOCK_SIZE = 3,       /* b (not a): samples per block; answer 0 */
    DISPATCH_GET_PIN_PROPERTIES = 6,   /* a: description index, c: PinProperties*; answer 1 if described */
    DISPATCH_NOTIFY = 8,               /* a: value passed on when above 0; answer 0 */
    DISPATCH_REQUEST = 12,             /* a, b, c passed on as (b, a, c); answer 0 */
    DISPATCH_GET_PROCESS_FUNCTION = 13 /* answer the library's ProcessFunctionInfo block */
};
/* Every other opcode, negative ones included, answers 0 and changes nothing. */

enum PinDirection {
    PIN_DIR_IN = 0,
    PIN_DIR_OUT = 1,
    PIN_DIR_SETTING = 3
};

enum PinDataType {
    PIN_TYPE_LIST = 0,      /* 16-bit item index */
    PIN_TYPE_BYTE = 4,      /* 8-bit value */
    PIN_TYPE_AUDIO = 5,     /* address of a buffer of 32-bit float samples */
    PIN_TYPE_VALUE32 = 6,   /* 32-bit value */
    PIN_TYPE_VALUE32_B = 8  /* 32-bit value */
};

enum PinStatus {
    PIN_STATIC = 0,    /* the value is constant */
    PIN_ONE_OFF = 1,   /* the value changed once */
    PIN_STREAMING = 2  /* the value changes continuously */
};

/* The host's scale for control voltages carried as samples: a sample holds
 * volts / VESK_VOLTS_PER_UNIT, so 5 V is the sample 0.5. */
#define VESK_VOLTS_PER_UNIT 10.0f

/* Pin flag bits the library tests; every other bit goes to the host untouched. */
enum PinFlag {
    PIN_FLAG_AUTO_REPEAT = 0x8, /* on the last description: leftover pins are made like it */
    PIN_FLAG_SIGNAL_INPUT = 0x200, /* meaning is the host's; a module sets it on its signal inputs */
    PIN_FLAG_SKIP = 0x400,      /* the description gets no pin and takes no pin index */
    PIN_FLAG_KEEP = 0x8000      /* cancels PIN_FLAG_SKIP */
};

enum EventType {
    EVENT_PIN_STATUS = 0,  /* param1: new PinStatus, extra: pin index */
    EVENT_DATA = 2,        /* param1 and the low 16 bits of param2 go to the module */
    EVENT_CALL_BACK = 21   /* extra: a ModuleOperation to run on the instance */
};
/* Every other event type is ignored. */

/* ---- Function types (all cdecl: the caller removes the arguments) ---- */

/* The host's function. The first argument is the instance's ModuleRecord.
 * The host MUST give each HostOpcode the answer noted there; the library
 * ignores the answers to HOST_SET_OUTPUT_STATUS, HOST_REQUEST_SLEEP and
 * HOST_PROCESS_FUNCTION_CHANGED. What the host does with an output status,
 * the sample clock or a sleep request is its own matter. */
typedef intptr_t(VESK_CDECL* HostCallback)(ModuleRecord* record, int32_t opcode, int32_t a,
                                           int32_t b, intptr_t c, int32_t d);

/* Answers what the instance's dispatch answers (see DispatchOpcode). The
 * library answers every opcode, unknown ones with 0; the host MUST pass the
 * record that makeModule answered, before DISPATCH_CLOSE. */
typedef intptr_t(VESK_CDECL* DispatcherEntry)(ModuleRecord* record, int32_t opcode, int32_t a,
                                              int32_t b, void* c, float d);

/* Processes positions start .. start + count - 1 of every pin buffer; the
 * library overwrites outputs, never adds to them. `instance` is
 * ModuleRecord.object. The
 * library may change ModuleRecord.processEntry during the call (announcing
 * it with HOST_PROCESS_FUNCTION_CHANGED), so the host MUST read it afresh for
 * the next call, and MUST have stored every pin's value before this one.
 * Safe on an audio thread. */
typedef void(VESK_CDECL* ProcessEntry)(void* instance, int32_t start, int32_t count);

/* Delivers one event. `instance` is ModuleRecord.object; the event is only
 * read during the call. The host MUST NOT deliver one during a process call
 * of the same instance, and an EVENT_PIN_STATUS MUST name an existing pin
 * (this library ignores one that does not). Safe on an audio thread. */
typedef void(VESK_CDECL* EventEntry)(void* instance, const HostEvent* event);

/* A module operation run by EVENT_CALL_BACK: called with the instance, no
 * further arguments, result ignored. */
typedef void(VESK_CDECL* ModuleOperation)(void* instance);

/* ---- Records ---- */

/* Filled by getModuleProperties into a record the host owns, of at least
 * 24 bytes; the library writes nothing past them. */
typedef struct ModuleProperties {
    const char* firstName;  /* library writes; text owned by the library, valid until unload */
    const char* secondName; /* library writes; as firstName, every byte of the text kept,
                               a trailing blank included */
    const char* aboutText;  /* library writes; the library-wide about text, valid until unload */
    int32_t moduleFlags;    /* library writes its module type's flags, which the host interprets */
    int32_t reserved;       /* never written by the library: keeps the host's value */
    int32_t moduleCode;     /* library writes its module type's code, which the host interprets */
} ModuleProperties;

/* Embedded in every instance; makeModule answers its address. Valid until
 * DISPATCH_CLOSE, after which the host must not touch it. */
struct ModuleRecord {
    int32_t headerA;                 /* library writes 8 at creation, never changed */
    int32_t headerB;                 /* library writes 1 at creation, never changed */
    intptr_t hostData;               /* makeModule's fourth argument; the library never reads it */
    void* object;                    /* the instance: first argument of process and event entries */
    intptr_t reserved0;              /* 0 at creation, never touched again */
    DispatcherEntry dispatcherEntry; /* library writes at creation */
    ProcessEntry processEntry;       /* library writes; may change during any call into the
                                        instance, so the host reads it afresh before each call */
    EventEntry eventEntry;           /* library writes at creation */
    intptr_t reserved1[4];           /* 0 at creation, never touched again */
    float sampleRate;                /* samples per second; 44100 at creation, DISPATCH_SET_SAMPLE_RATE */
    int32_t blockSize;               /* samples per block; 1024 at creation, DISPATCH_SET_BLOCK_SIZE */
};

/* Filled by DISPATCH_GET_PIN_PROPERTIES into a record the host owns; fields the
 * pin does not describe keep what the host put there. The texts are owned by
 * the library and stay valid until unload. */
typedef struct PinProperties {
    void* variableAddress;   /* library writes: the instance field the host stores the pin's value
                                in (for a sample pin: its buffer's address); valid until close */
    int32_t direction;       /* library writes a PinDirection */
    int32_t dataType;        /* library writes a PinDataType */
    const char* name;        /* library writes */
    const char* defaultText; /* library writes: the default value as text */
    const char* listText;    /* library writes: items of a list pin, comma separated */
    int32_t flags;           /* library writes PinFlag bits */
    int32_t reserved;        /* never written by the library */
} PinProperties;

/* Written by the host, read by the library only during the event call. */
struct HostEvent {
    int32_t timeStamp; /* host's time of the event, passed on uninterpreted */
    int32_t type;      /* EventType */
    int32_t param1;    /* EVENT_PIN_STATUS: the new PinStatus; EVENT_DATA: passed on */
    int32_t param2;    /* EVENT_DATA: low 16 bits passed on */
    intptr_t extra;    /* EVENT_PIN_STATUS: pin index; EVENT_CALL_BACK: a ModuleOperation */
};

/* A process function in its member form, as the instance keeps it. */
typedef struct ProcessFunction {
    ProcessEntry code;  /* the plain function the host calls */
    int32_t adjustment; /* added to the instance address before the call; 0 in this library */
    int32_t word2;      /* 0 in this library */
    int32_t word3;      /* 0 in this library */
} ProcessFunction;

/* The library's one block answered by DISPATCH_GET_PROCESS_FUNCTION; written by
 * the library, valid until unload, overwritten by the next such request. */
typedef struct ProcessFunctionInfo {
    int32_t kind;                          /* 1 */
    int32_t functionSize;                  /* sizeof(ProcessFunction): 16 on the host */
    const ProcessFunction* currentProcess; /* the asking instance's current process function */
    int32_t reserved;                      /* 0 */
} ProcessFunctionInfo;

/* ---- The library's two exports ---- */

/* Fills `props` for module type `index`; answers 1, or 0 (record untouched)
 * for an unknown type or a null record. The texts stay valid until the
 * library is unloaded, whatever instances come and go. */
typedef int32_t(VESK_CDECL* GetModulePropertiesFunction)(int32_t index, ModuleProperties* props);

/* Creates an instance of type `index` (0) with `second` 1; `callback` may be
 * null. Answers the instance's ModuleRecord, or null (nothing is then left
 * allocated). The instance does nothing until DISPATCH_OPEN; the host MUST
 * end it with DISPATCH_CLOSE. */
typedef ModuleRecord*(VESK_CDECL* MakeModuleFunction)(int32_t index, int32_t second,
                                                      HostCallback callback, intptr_t hostData);

#define VESK_EXPORT_GET_MODULE_PROPERTIES "getModuleProperties"
#define VESK_EXPORT_MAKE_MODULE "makeModule"

#ifdef __cplusplus
}
#endif

#if defined(__i386__) || defined(_M_IX86) || defined(__wasm32__)
#ifdef __cplusplus
#define VESK_STATIC_ASSERT static_assert
#else
#define VESK_STATIC_ASSERT _Static_assert
#endif
#define VESK_CHECK_SIZE(type, size) VESK_STATIC_ASSERT(sizeof(type) == (size), #type " size")
#define VESK_CHECK_LAYOUT(type, field, offset) \
    VESK_STATIC_ASSERT(offsetof(type, field) == (offset), #type "." #field " offset")

VESK_CHECK_SIZE(ModuleProperties, 24);
VESK_CHECK_LAYOUT(ModuleProperties, firstName, 0);
VESK_CHECK_LAYOUT(ModuleProperties, secondName, 4);
VESK_CHECK_LAYOUT(ModuleProperties, aboutText, 8);
VESK_CHECK_LAYOUT(ModuleProperties, moduleFlags, 12);
VESK_CHECK_LAYOUT(ModuleProperties, reserved, 16);
VESK_CHECK_LAYOUT(ModuleProperties, moduleCode, 20);

VESK_CHECK_SIZE(ModuleRecord, 56);
VESK_CHECK_LAYOUT(ModuleRecord, headerA, 0);
VESK_CHECK_LAYOUT(ModuleRecord, headerB, 4);
VESK_CHECK_LAYOUT(ModuleRecord, hostData, 8);
VESK_CHECK_LAYOUT(ModuleRecord, object, 12);
VESK_CHECK_LAYOUT(ModuleRecord, reserved0, 16);
VESK_CHECK_LAYOUT(ModuleRecord, dispatcherEntry, 20);
VESK_CHECK_LAYOUT(ModuleRecord, processEntry, 24);
VESK_CHECK_LAYOUT(ModuleRecord, eventEntry, 28);
VESK_CHECK_LAYOUT(ModuleRecord, reserved1, 32);
VESK_CHECK_LAYOUT(ModuleRecord, sampleRate, 48);
VESK_CHECK_LAYOUT(ModuleRecord, blockSize, 52);

VESK_CHECK_SIZE(PinProperties, 32);
VESK_CHECK_LAYOUT(PinProperties, variableAddress, 0);
VESK_CHECK_LAYOUT(PinProperties, direction, 4);
VESK_CHECK_LAYOUT(PinProperties, dataType, 8);
VESK_CHECK_LAYOUT(PinProperties, name, 12);
VESK_CHECK_LAYOUT(PinProperties, defaultText, 16);
VESK_CHECK_LAYOUT(PinProperties, listText, 20);
VESK_CHECK_LAYOUT(PinProperties, flags, 24);
VESK_CHECK_LAYOUT(PinProperties, reserved, 28);

VESK_CHECK_SIZE(HostEvent, 20);
VESK_CHECK_LAYOUT(HostEvent, timeStamp, 0);
VESK_CHECK_LAYOUT(HostEvent, type, 4);
VESK_CHECK_LAYOUT(HostEvent, param1, 8);
VESK_CHECK_LAYOUT(HostEvent, param2, 12);
VESK_CHECK_LAYOUT(HostEvent, extra, 16);

VESK_CHECK_SIZE(ProcessFunction, 16);
VESK_CHECK_LAYOUT(ProcessFunction, code, 0);
VESK_CHECK_LAYOUT(ProcessFunction, adjustment, 4);
VESK_CHECK_LAYOUT(ProcessFunction, word2, 8);
VESK_CHECK_LAYOUT(ProcessFunction, word3, 12);

VESK_CHECK_SIZE(ProcessFunctionInfo, 16);
VESK_CHECK_LAYOUT(ProcessFunctionInfo, kind, 0);
VESK_CHECK_LAYOUT(ProcessFunctionInfo, functionSize, 4);
VESK_CHECK_LAYOUT(ProcessFunctionInfo, currentProcess, 8);
VESK_CHECK_LAYOUT(ProcessFunctionInfo, reserved, 12);

#undef VESK_CHECK_LAYOUT
#undef VESK_CHECK_SIZE
#undef VESK_STATIC_ASSERT
#endif

#endif /* VESK_HOST_BOUNDARY_H */
