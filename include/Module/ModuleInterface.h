/*
 * The module interface: the one header a native module of the server compiles against, in C
 * or in C++. It needs nothing but the C standard headers and links against nothing: the
 * server hands every object to the module through the interfaces declared here.
 *
 * A module is a shared library that exports
 *   MODULE_NAME       (optional) const char* naming the module's namespace inside "module"
 *                     (MODULE_DEFINE_NAME defines it);
 *   RegisterModule    (required) called once at load: ModuleHandle RegisterModule(
 *                                  ModuleNamespaceHandle, IModuleInterface*);
 *   UnregisterModule  (optional) called once at shutdown with what RegisterModule returned.
 *
 * Conventions, for every interface:
 *   - slot order is fixed: GetInterface, AddRef, Release, then the interface's own slots;
 *     an interface is versioned by its identifier, so a changed interface gets a new one;
 *   - AddRef and Release answer the new count; an object obtained from the server comes with
 *     one count that the module must release;
 *   - operations that can fail answer a ModuleResult (MODULE_OK and the MODULE_E_ codes);
 *   - no exception may leave the module through any function it hands to the server: the
 *     server turns one into a failed registration or a failed native call;
 *   - every slot answers MODULE_E_NULL_POINTER for a null pointer it needs (the Check slots
 *     answer false); outputs are pointers, in C++ as in C, so that a null one is seen.
 *
 * From C, call a slot through the table: pObject->lpVtbl->Slot(pObject, arguments...).
 * From C++, call it as a member: pObject->Slot(arguments...).
 */
#ifndef ZELKOR_MODULE_INTERFACE_H
#define ZELKOR_MODULE_INTERFACE_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
#define MODULE_EXTERN_C extern "C"
#define MODULE_BEGIN_DECLS                                                                                                 \
	extern "C"                                                                                                             \
	{
#define MODULE_END_DECLS }
#else
#define MODULE_EXTERN_C
#define MODULE_BEGIN_DECLS
#define MODULE_END_DECLS
#endif
#define MODULE_EXPORT MODULE_EXTERN_C __attribute__((visibility("default")))
/* Defines the exported MODULE_NAME: MODULE_DEFINE_NAME("greeter"); */
#ifdef __cplusplus
#define MODULE_DEFINE_NAME(text)                                                                                           \
	extern "C"                                                                                                             \
	{                                                                                                                      \
		__attribute__((visibility("default"))) const char* MODULE_NAME = text;                                             \
	}
#else
#define MODULE_DEFINE_NAME(text) __attribute__((visibility("default"))) const char* MODULE_NAME = text;
#endif

/* The interface table: a C++ class of pure virtual slots (no virtual destructor), or a C
 * struct that points to a table of function pointers laid out the same way. MODULE_SELF
 * names the interface being declared; MODULE_THIS_ and MODULE_THIS give its slots their
 * object argument in C. */
#ifdef __cplusplus
#define MODULE_INTERFACE(name) struct name
#define MODULE_SLOT(type, name) virtual type name
#define MODULE_THIS_
#define MODULE_THIS
#define MODULE_PURE = 0
#else
#define MODULE_INTERFACE(name)                                                                                             \
	struct name##Vtbl;                                                                                                     \
	struct name                                                                                                            \
	{                                                                                                                      \
		const struct name##Vtbl* lpVtbl;                                                                                   \
	};                                                                                                                     \
	struct name##Vtbl
#define MODULE_SLOT(type, name) type(*name)
#define MODULE_THIS_ MODULE_SELF *self,
#define MODULE_THIS MODULE_SELF* self
#define MODULE_PURE
#endif

/* The three slots every interface starts with. */
#define MODULE_COMMON_SLOTS                                                                                                \
	/* Another interface of the same object, with a count of its own; MODULE_E_UNKNOWN_INTERFACE                         \
	 * for an identifier the object does not answer. */ \
	MODULE_SLOT(int32_t, GetInterface)(MODULE_THIS_ const tUUID* id, void** out) MODULE_PURE;                              \
	MODULE_SLOT(int32_t, AddRef)(MODULE_THIS) MODULE_PURE;                                                                 \
	MODULE_SLOT(int32_t, Release)(MODULE_THIS) MODULE_PURE;

MODULE_BEGIN_DECLS

/* An interface identifier: two unsigned 64-bit words. */
typedef struct tUUID
{
	uint64_t first;
	uint64_t second;
} tUUID;

/* Results of the operations that can fail. */
typedef int32_t ModuleResult;
#define MODULE_OK 0
#define MODULE_E_FAILED (-1)            /* the error text says why */
#define MODULE_E_NOT_POSSIBLE (-2)      /* not possible for this value */
#define MODULE_E_REFUSED (-3)           /* the script interface refused the registration */
#define MODULE_E_OUT_OF_RANGE (-4)      /* an index or level out of range */
#define MODULE_E_UNKNOWN_INTERFACE (-5) /* an identifier the object does not answer */
#define MODULE_E_NULL_POINTER (-6)      /* a required pointer argument is null */
#define MODULE_E_ALREADY_RETURNED (-7)  /* the native call already has its return value */

/* Argument type codes (IArgument::GetType, the property type codes). */
#define MODULE_TYPE_NULL 0
#define MODULE_TYPE_BOOLEAN 1
#define MODULE_TYPE_STRING 2
#define MODULE_TYPE_INTEGER 4
#define MODULE_TYPE_FLOAT 5
#define MODULE_TYPE_ELEMENT 6
#define MODULE_TYPE_OBJECT 7
#define MODULE_TYPE_VECTOR2D 8
#define MODULE_TYPE_VECTOR3D 9
#define MODULE_TYPE_VECTOR4D 10
#define MODULE_TYPE_MATRIX4X4 11
#define MODULE_TYPE_UNDEFINED 12
#define MODULE_TYPE_LONGINTEGER 15
#define MODULE_TYPE_DOUBLE 16
#define MODULE_TYPE_ARRAY 17
#define MODULE_TYPE_DICTIONARY 18
#define MODULE_TYPE_FUNCTION 19

/* Log levels of IModuleInterface::Log. */
#define MODULE_LOG_NONE 0
#define MODULE_LOG_VERBOSE 1
#define MODULE_LOG_DEBUG 2
#define MODULE_LOG_INFO 3
#define MODULE_LOG_WARN 4
#define MODULE_LOG_ERROR 5
#define MODULE_LOG_CRITICAL 6

/* The interface identifiers. */
#define MODULE_UUID(first, second)                                                                                         \
	{                                                                                                                      \
		first, second                                                                                                      \
	}
#define IID_IModuleInterface MODULE_UUID(0x4638fd5af854dda8ULL, 0x578de558fd7191b3ULL)
#define IID_IArgumentFactory MODULE_UUID(0x4dfd6d9f4ac30720ULL, 0xd1d03d026a6d80bcULL)
#define IID_IBaseObject MODULE_UUID(0x4373e58f8d078537ULL, 0x1574e6092d5d8784ULL)
#define IID_IStream MODULE_UUID(0x42513e2136d26f66ULL, 0xae9ccb1dd0918b85ULL)
#define IID_IFunction MODULE_UUID(0x4d411f064bcab029ULL, 0x01b55077d2212596ULL)
#define IID_IArgument MODULE_UUID(0x4b9d425ef3903bdbULL, 0x63bf02c5106b1bacULL)
#define IID_IArray MODULE_UUID(0x401e9b8ab82bef65ULL, 0x8a5ea65df0aedf93ULL)
#define IID_IDictionary MODULE_UUID(0x46d5376ad2218297ULL, 0x34663bbf43fc8493ULL)
#define IID_INativeState MODULE_UUID(0x4a8c898571b5c863ULL, 0xf978ee4a26f568bcULL)
#define IID_IReflectedNamespace MODULE_UUID(0x46076fe27236c5a7ULL, 0xaf241140bf9d07b7ULL)
#define IID_IReflectedClass MODULE_UUID(0x40ff98860ba8f85dULL, 0x8a6d9a1fcb90f08cULL)
#define IID_IScripting MODULE_UUID(0x41a95c90c12d55c6ULL, 0xa5405c71e25e43aaULL)
#define IID_IDefineHandlers MODULE_UUID(0x448973920562748aULL, 0xc8a27f326010f5b2ULL)

MODULE_END_DECLS

#ifdef __cplusplus
struct IModuleInterface;
struct IArgumentFactory;
struct IBaseObject;
struct IStream;
struct IFunction;
struct IArgument;
struct IArray;
struct IDictionary;
struct INativeState;
struct IReflectedNamespace;
struct IReflectedClass;
struct IScripting;
struct IDefineHandlers;
#else
typedef struct IModuleInterface IModuleInterface;
typedef struct IArgumentFactory IArgumentFactory;
typedef struct IBaseObject IBaseObject;
typedef struct IStream IStream;
typedef struct IFunction IFunction;
typedef struct IArgument IArgument;
typedef struct IArray IArray;
typedef struct IDictionary IDictionary;
typedef struct INativeState INativeState;
typedef struct IReflectedNamespace IReflectedNamespace;
typedef struct IReflectedClass IReflectedClass;
typedef struct IScripting IScripting;
typedef struct IDefineHandlers IDefineHandlers;
#endif

MODULE_BEGIN_DECLS
/* A native: the call state, the number of arguments and the user pointer given when it was
 * registered. It answers false after reporting the error through INativeState::SetError. */
typedef bool (*ModuleNative)(INativeState* state, int32_t argumentCount, void* user);
/* Called when an object is destroyed, with the user pointer given to AddDestructor. The
 * object is going: keep no pointer to it and take no count on it. */
typedef void (*ModuleObjectDestructor)(IBaseObject* object, void* user);
/* The first argument of RegisterModule: opaque, null without MODULE_NAME. */
typedef void* ModuleNamespaceHandle;
/* What RegisterModule returns, handed back to UnregisterModule. */
typedef void* ModuleHandle;
typedef ModuleHandle (*RegisterModuleFunction)(ModuleNamespaceHandle ns, IModuleInterface* module);
typedef void (*UnregisterModuleFunction)(ModuleHandle handle);
MODULE_END_DECLS

/* The module's link to the server: one per load, valid while RegisterModule runs and for as
 * long as the module keeps a count on it. */
#undef MODULE_SELF
#define MODULE_SELF IModuleInterface
MODULE_INTERFACE(IModuleInterface)
{
	MODULE_COMMON_SLOTS
	/* The version of this interface: 1, 1. */
	MODULE_SLOT(int32_t, GetAPIVersion)(MODULE_THIS_ uint32_t * major, uint32_t * minor) MODULE_PURE;
	/* IID_IArgumentFactory: a new argument factory; IID_IBaseObject: a new plain object. */
	MODULE_SLOT(int32_t, CreateInstance)(MODULE_THIS_ const tUUID* id, void** out) MODULE_PURE;
	/* The scripting host. */
	MODULE_SLOT(int32_t, GetScripting)(MODULE_THIS_ IScripting * *out) MODULE_PURE;
	/* The module's namespace; MODULE_E_FAILED ("Module not registered") before SetInternalName. */
	MODULE_SLOT(int32_t, GetNamespace)(MODULE_THIS_ IReflectedNamespace * *out) MODULE_PURE;
	/* Adds (or finds) the namespace of that name inside "module" and makes it the module's;
	 * MODULE_E_FAILED ("Module already registered") the second time. */
	MODULE_SLOT(int32_t, SetInternalName)(MODULE_THIS_ const char* name) MODULE_PURE;
	/* Logs the text as it is (never as a format) at a MODULE_LOG_ level; MODULE_E_OUT_OF_RANGE
	 * above MODULE_LOG_CRITICAL. */
	MODULE_SLOT(int32_t, Log)(MODULE_THIS_ uint32_t level, const char* text) MODULE_PURE;
	/* Sets the error text; during RegisterModule it also marks the registration as failed, and
	 * the server then takes back everything the module registered. */
	MODULE_SLOT(int32_t, SetError)(MODULE_THIS_ const char* text) MODULE_PURE;
	/* A copy of the current error text, valid until the next GetError on this interface. */
	MODULE_SLOT(const char*, GetError)(MODULE_THIS) MODULE_PURE;
};

/* Makes argument values; every slot answers a new value with one count in *out. */
#undef MODULE_SELF
#define MODULE_SELF IArgumentFactory
MODULE_INTERFACE(IArgumentFactory)
{
	MODULE_COMMON_SLOTS
	MODULE_SLOT(int32_t, CreateNull)(MODULE_THIS_ IArgument * *out) MODULE_PURE;
	MODULE_SLOT(int32_t, CreateBoolean)(MODULE_THIS_ IArgument * *out, bool value) MODULE_PURE;
	/* length bytes of text (they may hold NULs). */
	MODULE_SLOT(int32_t, CreateString)(MODULE_THIS_ IArgument * *out, const char* text, size_t length) MODULE_PURE;
	/* A NUL-terminated text. */
	MODULE_SLOT(int32_t, CreateStringZ)(MODULE_THIS_ IArgument * *out, const char* text) MODULE_PURE;
	MODULE_SLOT(int32_t, CreateObject)(MODULE_THIS_ IArgument * *out, IBaseObject * object) MODULE_PURE;
	MODULE_SLOT(int32_t, CreateVector2D)(MODULE_THIS_ IArgument * *out, float x, float y) MODULE_PURE;
	MODULE_SLOT(int32_t, CreateVector3D)(MODULE_THIS_ IArgument * *out, float x, float y, float z) MODULE_PURE;
	/* Always MODULE_E_NOT_POSSIBLE: scripts have no four-component vector value. */
	MODULE_SLOT(int32_t, CreateVector4D)(MODULE_THIS_ IArgument * *out, float x, float y, float z, float w) MODULE_PURE;
	/* Sixteen floats, row after row. */
	MODULE_SLOT(int32_t, CreateMatrix4x4)(MODULE_THIS_ IArgument * *out, const float* values) MODULE_PURE;
	MODULE_SLOT(int32_t, CreateInt32)(MODULE_THIS_ IArgument * *out, int32_t value) MODULE_PURE;
	MODULE_SLOT(int32_t, CreateUInt32)(MODULE_THIS_ IArgument * *out, uint32_t value) MODULE_PURE;
	MODULE_SLOT(int32_t, CreateInt64)(MODULE_THIS_ IArgument * *out, int64_t value) MODULE_PURE;
	/* Kept as a signed 64-bit integer of the same bits. */
	MODULE_SLOT(int32_t, CreateUInt64)(MODULE_THIS_ IArgument * *out, uint64_t value) MODULE_PURE;
	MODULE_SLOT(int32_t, CreateSingle)(MODULE_THIS_ IArgument * *out, float value) MODULE_PURE;
	MODULE_SLOT(int32_t, CreateDouble)(MODULE_THIS_ IArgument * *out, double value) MODULE_PURE;
	/* An empty array (IArray through GetInterface). */
	MODULE_SLOT(int32_t, CreateArray)(MODULE_THIS_ IArgument * *out) MODULE_PURE;
	/* An empty dictionary (IDictionary through GetInterface). */
	MODULE_SLOT(int32_t, CreateDictionary)(MODULE_THIS_ IArgument * *out) MODULE_PURE;
	MODULE_SLOT(int32_t, CreateUndefined)(MODULE_THIS_ IArgument * *out) MODULE_PURE;
	/* A function value that runs the native; scripts may call it like their own. */
	MODULE_SLOT(int32_t, CreateFunction)
	(MODULE_THIS_ IArgument * *out, IScripting * scripting, ModuleNative callback, void* user) MODULE_PURE;
};

/* A plain object of the script interface: a private pointer, an optional destructor and its
 * class. */
#undef MODULE_SELF
#define MODULE_SELF IBaseObject
MODULE_INTERFACE(IBaseObject)
{
	MODULE_COMMON_SLOTS
	MODULE_SLOT(int32_t, SetPrivate)(MODULE_THIS_ void* data) MODULE_PURE;
	MODULE_SLOT(void*, GetPrivate)(MODULE_THIS) MODULE_PURE;
	/* True when the object's class is that class or derives from it. */
	MODULE_SLOT(bool, IsA)(MODULE_THIS_ IReflectedClass * reflectedClass) MODULE_PURE;
	/* Called once when the object is destroyed; MODULE_E_NOT_POSSIBLE when one is attached. */
	MODULE_SLOT(int32_t, AddDestructor)(MODULE_THIS_ ModuleObjectDestructor destructor, void* user) MODULE_PURE;
	MODULE_SLOT(int32_t, AssignClass)(MODULE_THIS_ IReflectedClass * reflectedClass) MODULE_PURE;
	/* MODULE_E_FAILED for an object without a class. */
	MODULE_SLOT(int32_t, GetReflectedClass)(MODULE_THIS_ IReflectedClass * *out) MODULE_PURE;
};

/* A script stream, handed from one native to another. */
#undef MODULE_SELF
#define MODULE_SELF IStream
MODULE_INTERFACE(IStream){MODULE_COMMON_SLOTS};

/* A script function or a native function value. */
#undef MODULE_SELF
#define MODULE_SELF IFunction
MODULE_INTERFACE(IFunction)
{
	MODULE_COMMON_SLOTS
	/* Calls it with the arguments (none for null); its results are added to results (dropped
	 * for null). MODULE_E_FAILED when the call fails. */
	MODULE_SLOT(int32_t, Call)(MODULE_THIS_ IArray * arguments, IArray * results) MODULE_PURE;
};

/* One argument value. */
#undef MODULE_SELF
#define MODULE_SELF IArgument
MODULE_INTERFACE(IArgument)
{
	MODULE_COMMON_SLOTS
	/* A deep copy; MODULE_E_NOT_POSSIBLE for a value that cannot be copied. */
	MODULE_SLOT(int32_t, Clone)(MODULE_THIS_ IArgument * *out) MODULE_PURE;
	/* A MODULE_TYPE_ code. */
	MODULE_SLOT(uint32_t, GetType)(MODULE_THIS) MODULE_PURE;
	MODULE_SLOT(const char*, GetTypeName)(MODULE_THIS) MODULE_PURE;
	MODULE_SLOT(bool, IsNull)(MODULE_THIS) MODULE_PURE;
	MODULE_SLOT(bool, IsBoolean)(MODULE_THIS) MODULE_PURE;
	MODULE_SLOT(bool, IsString)(MODULE_THIS) MODULE_PURE;
	MODULE_SLOT(bool, IsObject)(MODULE_THIS) MODULE_PURE;
	MODULE_SLOT(bool, IsVector2D)(MODULE_THIS) MODULE_PURE;
	MODULE_SLOT(bool, IsVector3D)(MODULE_THIS) MODULE_PURE;
	MODULE_SLOT(bool, IsVector4D)(MODULE_THIS) MODULE_PURE;
	MODULE_SLOT(bool, IsMatrix4x4)(MODULE_THIS) MODULE_PURE;
	MODULE_SLOT(bool, IsNumber)(MODULE_THIS) MODULE_PURE;
	MODULE_SLOT(bool, IsArray)(MODULE_THIS) MODULE_PURE;
	MODULE_SLOT(bool, IsDictionary)(MODULE_THIS) MODULE_PURE;
	MODULE_SLOT(bool, IsFunction)(MODULE_THIS) MODULE_PURE;
	/* A boolean's value; false for null and undefined, a number's being non-zero, else true. */
	MODULE_SLOT(bool, ToBoolean)(MODULE_THIS) MODULE_PURE;
	/* A string's bytes (NUL-terminated, valid while the argument lives) and their count. */
	MODULE_SLOT(int32_t, ToString)(MODULE_THIS_ const char** text, size_t* length) MODULE_PURE;
	/* The object when its class is that class or derives from it (any object for null). */
	MODULE_SLOT(int32_t, ToObject)(MODULE_THIS_ IBaseObject * *out, IReflectedClass * reflectedClass) MODULE_PURE;
	/* Two, three, four or sixteen floats. */
	MODULE_SLOT(int32_t, ToVector2D)(MODULE_THIS_ float* values) MODULE_PURE;
	MODULE_SLOT(int32_t, ToVector3D)(MODULE_THIS_ float* values) MODULE_PURE;
	MODULE_SLOT(int32_t, ToVector4D)(MODULE_THIS_ float* values) MODULE_PURE;
	MODULE_SLOT(int32_t, ToMatrix4x4)(MODULE_THIS_ float* values) MODULE_PURE;
	/* A number converted: floats truncate toward zero and saturate, integers keep their low
	 * bits; MODULE_E_NOT_POSSIBLE for a value that is no number. */
	MODULE_SLOT(int32_t, ToInt32)(MODULE_THIS_ int32_t * value) MODULE_PURE;
	MODULE_SLOT(int32_t, ToUInt32)(MODULE_THIS_ uint32_t * value) MODULE_PURE;
	MODULE_SLOT(int32_t, ToInt64)(MODULE_THIS_ int64_t * value) MODULE_PURE;
	MODULE_SLOT(int32_t, ToUInt64)(MODULE_THIS_ uint64_t * value) MODULE_PURE;
	MODULE_SLOT(int32_t, ToSingle)(MODULE_THIS_ float* value) MODULE_PURE;
	MODULE_SLOT(int32_t, ToDouble)(MODULE_THIS_ double* value) MODULE_PURE;
	MODULE_SLOT(int32_t, ToFunction)(MODULE_THIS_ IFunction * *out) MODULE_PURE;
	MODULE_SLOT(int32_t, ToStream)(MODULE_THIS_ IStream * *out) MODULE_PURE;
};

/* An array value (IArgument::GetInterface with IID_IArray on a MODULE_TYPE_ARRAY value). */
#undef MODULE_SELF
#define MODULE_SELF IArray
MODULE_INTERFACE(IArray)
{
	MODULE_COMMON_SLOTS
	MODULE_SLOT(uint32_t, GetCount)(MODULE_THIS) MODULE_PURE;
	/* MODULE_E_OUT_OF_RANGE beyond the end. */
	MODULE_SLOT(int32_t, GetAt)(MODULE_THIS_ uint32_t index, IArgument * *out) MODULE_PURE;
	MODULE_SLOT(int32_t, Clear)(MODULE_THIS) MODULE_PURE;
	/* Cuts the array to count elements or fills it up with nulls. */
	MODULE_SLOT(int32_t, Resize)(MODULE_THIS_ uint32_t count) MODULE_PURE;
	/* Appends a copy of the value. */
	MODULE_SLOT(int32_t, Insert)(MODULE_THIS_ IArgument * value) MODULE_PURE;
	/* Appends every element of from, which is left empty. */
	MODULE_SLOT(int32_t, Move)(MODULE_THIS_ IArray * from) MODULE_PURE;
};

/* A dictionary value, by text key. */
#undef MODULE_SELF
#define MODULE_SELF IDictionary
MODULE_INTERFACE(IDictionary)
{
	MODULE_COMMON_SLOTS
	MODULE_SLOT(int32_t, Clear)(MODULE_THIS) MODULE_PURE;
	/* Makes room for count entries. */
	MODULE_SLOT(int32_t, Resize)(MODULE_THIS_ uint32_t count) MODULE_PURE;
	/* MODULE_E_FAILED when the key is absent. */
	MODULE_SLOT(int32_t, Remove)(MODULE_THIS_ const char* key) MODULE_PURE;
	/* MODULE_E_FAILED when the key is absent. */
	MODULE_SLOT(int32_t, Get)(MODULE_THIS_ const char* key, IArgument** out) MODULE_PURE;
	/* Stores a copy of the value under the key. */
	MODULE_SLOT(int32_t, Set)(MODULE_THIS_ const char* key, IArgument* value) MODULE_PURE;
};

/* The state of one native call. Argument indexes count from 0. The Check slots answer false
 * with the error text set ("Expected <kind> for argument <n>") when the argument does not fit;
 * the Return slots answer MODULE_E_ALREADY_RETURNED when the call has its value already. The
 * state is valid during the call only: the server owns it, do not release it. */
#undef MODULE_SELF
#define MODULE_SELF INativeState
MODULE_INTERFACE(INativeState)
{
	MODULE_COMMON_SLOTS
	/* Sets the call's error text from a printf format; the native then answers false. */
	MODULE_SLOT(int32_t, SetError)(MODULE_THIS_ const char* format, ...) MODULE_PURE;
	/* MODULE_E_OUT_OF_RANGE beyond the last argument. */
	MODULE_SLOT(int32_t, GetArgument)(MODULE_THIS_ uint32_t index, IArgument * *out) MODULE_PURE;
	MODULE_SLOT(bool, CheckBoolean)(MODULE_THIS_ int32_t index, bool* value) MODULE_PURE;
	MODULE_SLOT(bool, CheckInt32)(MODULE_THIS_ int32_t index, int32_t * value) MODULE_PURE;
	MODULE_SLOT(bool, CheckUInt32)(MODULE_THIS_ int32_t index, uint32_t * value) MODULE_PURE;
	MODULE_SLOT(bool, CheckInt64)(MODULE_THIS_ int32_t index, int64_t * value) MODULE_PURE;
	MODULE_SLOT(bool, CheckUInt64)(MODULE_THIS_ int32_t index, uint64_t * value) MODULE_PURE;
	MODULE_SLOT(bool, CheckSingle)(MODULE_THIS_ int32_t index, float* value) MODULE_PURE;
	MODULE_SLOT(bool, CheckDouble)(MODULE_THIS_ int32_t index, double* value) MODULE_PURE;
	/* The string's bytes (valid during the call) or null; length may be null. */
	MODULE_SLOT(const char*, CheckString)(MODULE_THIS_ int32_t index, size_t * length) MODULE_PURE;
	MODULE_SLOT(bool, CheckVector2D)(MODULE_THIS_ int32_t index, float* values) MODULE_PURE;
	MODULE_SLOT(bool, CheckVector3D)(MODULE_THIS_ int32_t index, float* values) MODULE_PURE;
	/* Always false: scripts have no four-component vector value. */
	MODULE_SLOT(bool, CheckVector4D)(MODULE_THIS_ int32_t index, float* values) MODULE_PURE;
	MODULE_SLOT(bool, CheckMatrix4x4)(MODULE_THIS_ int32_t index, float* values) MODULE_PURE;
	/* An object of the class (or a derived one); null too when allowNull, giving *out null. */
	MODULE_SLOT(bool, CheckClass)
	(MODULE_THIS_ IReflectedClass * reflectedClass, int32_t index, bool allowNull, IBaseObject** out) MODULE_PURE;
	MODULE_SLOT(bool, CheckObject)(MODULE_THIS_ int32_t index, IBaseObject * *out) MODULE_PURE;
	MODULE_SLOT(bool, CheckFunction)(MODULE_THIS_ int32_t index, IFunction * *out) MODULE_PURE;
	MODULE_SLOT(bool, CheckStream)(MODULE_THIS_ int32_t index, IStream * *out) MODULE_PURE;
	/* The object the method was called on, when it is of the class (any for null). */
	MODULE_SLOT(bool, CheckThis)(MODULE_THIS_ IBaseObject * *out, IReflectedClass * reflectedClass) MODULE_PURE;
	/* As CheckThis, without touching the error text. */
	MODULE_SLOT(bool, GetThis)(MODULE_THIS_ IBaseObject * *out, IReflectedClass * reflectedClass) MODULE_PURE;
	MODULE_SLOT(int32_t, Return)(MODULE_THIS_ IArgument * value) MODULE_PURE;
	MODULE_SLOT(int32_t, ReturnNull)(MODULE_THIS) MODULE_PURE;
	MODULE_SLOT(int32_t, ReturnUndefined)(MODULE_THIS) MODULE_PURE;
	MODULE_SLOT(int32_t, ReturnBoolean)(MODULE_THIS_ bool value) MODULE_PURE;
	MODULE_SLOT(int32_t, ReturnString)(MODULE_THIS_ const char* text, size_t length) MODULE_PURE;
	MODULE_SLOT(int32_t, ReturnStringZ)(MODULE_THIS_ const char* text) MODULE_PURE;
	MODULE_SLOT(int32_t, ReturnInt32)(MODULE_THIS_ int32_t value) MODULE_PURE;
	MODULE_SLOT(int32_t, ReturnUInt32)(MODULE_THIS_ uint32_t value) MODULE_PURE;
	MODULE_SLOT(int32_t, ReturnInt64)(MODULE_THIS_ int64_t value) MODULE_PURE;
	MODULE_SLOT(int32_t, ReturnUInt64)(MODULE_THIS_ uint64_t value) MODULE_PURE;
	MODULE_SLOT(int32_t, ReturnSingle)(MODULE_THIS_ float value) MODULE_PURE;
	MODULE_SLOT(int32_t, ReturnDouble)(MODULE_THIS_ double value) MODULE_PURE;
	MODULE_SLOT(int32_t, ReturnVector2D)(MODULE_THIS_ float x, float y) MODULE_PURE;
	MODULE_SLOT(int32_t, ReturnVector3D)(MODULE_THIS_ float x, float y, float z) MODULE_PURE;
	/* Always MODULE_E_NOT_POSSIBLE. */
	MODULE_SLOT(int32_t, ReturnVector4D)(MODULE_THIS_ float x, float y, float z, float w) MODULE_PURE;
	MODULE_SLOT(int32_t, ReturnMatrix4x4)(MODULE_THIS_ const float* values) MODULE_PURE;
	/* Null returns null. */
	MODULE_SLOT(int32_t, ReturnObject)(MODULE_THIS_ IBaseObject * object) MODULE_PURE;
	MODULE_SLOT(int32_t, ReturnStream)(MODULE_THIS_ IStream * stream) MODULE_PURE;
};

/* A namespace of the script interface. A name registered twice in one namespace is refused
 * with MODULE_E_REFUSED. */
#undef MODULE_SELF
#define MODULE_SELF IReflectedNamespace
MODULE_INTERFACE(IReflectedNamespace)
{
	MODULE_COMMON_SLOTS
	/* Removes everything the namespace holds; only before scripts have seen it. */
	MODULE_SLOT(int32_t, Clear)(MODULE_THIS) MODULE_PURE;
	/* A child namespace; MODULE_E_FAILED ("Namespace <name> not found.") when absent. */
	MODULE_SLOT(int32_t, GetNamespace)(MODULE_THIS_ const char* name, IReflectedNamespace** out) MODULE_PURE;
	/* The child namespace of that name, made when absent. */
	MODULE_SLOT(int32_t, AddNamespace)(MODULE_THIS_ const char* name, IReflectedNamespace** out) MODULE_PURE;
	/* signature documents the arguments: one letter each, '|' before the optional ones. */
	MODULE_SLOT(int32_t, RegisterFunction)
	(MODULE_THIS_ const char* name, const char* signature, ModuleNative callback, void* user) MODULE_PURE;
	/* A null setter makes the property read-only. */
	MODULE_SLOT(int32_t, AddProperty)
	(MODULE_THIS_ void* user, const char* name, uint8_t typeCode, ModuleNative getter, ModuleNative setter) MODULE_PURE;
	MODULE_SLOT(int32_t, NewClass)
	(MODULE_THIS_ IReflectedClass * *out, const char* name, IReflectedClass* baseClass) MODULE_PURE;
	MODULE_SLOT(const char*, GetName)(MODULE_THIS) MODULE_PURE;
};

/* A class of the script interface. Its constructor native returns the new object (made with
 * CreateInstance(IID_IBaseObject) and AssignClass). Methods find their object with CheckThis. */
#undef MODULE_SELF
#define MODULE_SELF IReflectedClass
MODULE_INTERFACE(IReflectedClass)
{
	MODULE_COMMON_SLOTS
	MODULE_SLOT(const char*, GetName)(MODULE_THIS) MODULE_PURE;
	/* Removes the class's members; only before scripts have seen it. */
	MODULE_SLOT(int32_t, Clear)(MODULE_THIS) MODULE_PURE;
	MODULE_SLOT(bool, IsA)(MODULE_THIS_ IReflectedClass * reflectedClass) MODULE_PURE;
	/* name is the constructor's signature. */
	MODULE_SLOT(int32_t, RegisterConstructor)(MODULE_THIS_ const char* name, ModuleNative callback, void* user) MODULE_PURE;
	MODULE_SLOT(int32_t, RegisterClone)(MODULE_THIS_ ModuleNative callback, void* user) MODULE_PURE;
	MODULE_SLOT(int32_t, RegisterMove)(MODULE_THIS_ ModuleNative callback, void* user) MODULE_PURE;
	MODULE_SLOT(int32_t, RegisterToString)(MODULE_THIS_ ModuleNative callback, void* user) MODULE_PURE;
	MODULE_SLOT(int32_t, RegisterFunction)
	(MODULE_THIS_ const char* name, const char* signature, ModuleNative callback, void* user) MODULE_PURE;
	MODULE_SLOT(int32_t, AddProperty)
	(MODULE_THIS_ void* user, const char* name, uint8_t typeCode, ModuleNative getter, ModuleNative setter) MODULE_PURE;
};

/* The scripting host. */
#undef MODULE_SELF
#define MODULE_SELF IScripting
MODULE_INTERFACE(IScripting)
{
	MODULE_COMMON_SLOTS
	/* The global namespace every script sees. */
	MODULE_SLOT(int32_t, GetGlobal)(MODULE_THIS_ IReflectedNamespace * *out) MODULE_PURE;
	/* A full garbage collection in every script language. */
	MODULE_SLOT(int32_t, CollectGarbage)(MODULE_THIS) MODULE_PURE;
	MODULE_SLOT(int32_t, GetDefineHandlers)(MODULE_THIS_ IDefineHandlers * *out) MODULE_PURE;
};

/* The named integer constants of every script environment made from now on. */
#undef MODULE_SELF
#define MODULE_SELF IDefineHandlers
MODULE_INTERFACE(IDefineHandlers)
{
	MODULE_COMMON_SLOTS
	MODULE_SLOT(int32_t, DefineSigned)(MODULE_THIS_ const char* name, int32_t value) MODULE_PURE;
	MODULE_SLOT(int32_t, DefineUnsigned)(MODULE_THIS_ const char* name, uint32_t value) MODULE_PURE;
};
#undef MODULE_SELF

#endif
