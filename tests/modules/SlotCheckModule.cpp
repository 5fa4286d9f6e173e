// Calls every slot of the module interface with bad arguments and logs each result that
// differs from the one the header promises: "slotcheck: <n> checks, <m> failed" at load and
// "slotcheck call: <n> checks, <m> failed" for the slots of a native call. Its Tracked
// objects log when they are destroyed and the module logs when it is unregistered, so a test
// can see the order of shutdown.
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "ModuleInterface.h"

// CheckModuleInterface passes the literal "slotcheck" to SetInternalName rather than MODULE_NAME,
// so renaming the module here means changing that literal as well.
MODULE_DEFINE_NAME("slotcheck")

namespace
{
	// The interface ids are copied into named constants because CreateInstance and GetInterface
	// take them by pointer.
	constexpr tUUID kModuleInterfaceId = IID_IModuleInterface;
	constexpr tUUID kArgumentFactoryId = IID_IArgumentFactory;
	constexpr tUUID kBaseObjectId = IID_IBaseObject;
	constexpr tUUID kStreamId = IID_IStream;
	constexpr tUUID kArgumentId = IID_IArgument;
	constexpr tUUID kArrayId = IID_IArray;
	constexpr tUUID kDictionaryId = IID_IDictionary;
	// Used only as an id that CreateInstance must refuse with MODULE_E_UNKNOWN_INTERFACE.
	constexpr tUUID kUnknownId = {1, 2};

	// Set by RegisterModule after its AddRef and released in UnregisterModule; the native
	// callbacks get no module argument and reach the module only through this pointer.
	IModuleInterface* g_pModule = nullptr;
	// Filled by NewClass in RegisterModule, read by ConstructTracked to give each object its
	// class, and released in UnregisterModule.
	IReflectedClass* g_pTrackedClass = nullptr;

	// Counts checks and logs each that fails.
	class Checks
	{
	public:
		// The module pointer is borrowed: Checks never releases it. The label starts every line it
		// logs, which is what separates load-time results from call-time ones.
		Checks(IModuleInterface* module, const char* label) : m_pModule(module), m_Label(label) {}

		// Every call counts as one check, but only a mismatch logs. Both sides are widened to
		// int64_t so result codes, counts and bools all compare the same way; for example,
		// Expect("major", 2, 1) logs "slotcheck: FAILED major: got 2, expected 1".
		void Expect(const char* what, int64_t got, int64_t expected)
		{
			++m_Count;
			if (got == expected)
				return;
			++m_Failed;
			// snprintf cuts off a longer line at 256 bytes rather than overrunning the buffer.
			char text[256];
			snprintf(text, sizeof(text), "%s: FAILED %s: got %lld, expected %lld", m_Label.c_str(), what,
				static_cast<long long>(got), static_cast<long long>(expected));
			m_pModule->Log(MODULE_LOG_ERROR, text);
		}
		// The comparison becomes 1 or 0 and is expected to be 1, so a null result counts as a
		// failure instead of reaching strcmp; the logged line then shows 0 and 1 rather than the
		// strings.
		void ExpectText(const char* what, const char* got, const char* expected)
		{
			Expect(what, got && strcmp(got, expected) == 0, 1);
		}
		// One info line with the totals; the label is what produces the two forms a test searches
		// for.
		void Report()
		{
			char text[128];
			snprintf(text, sizeof(text), "%s: %d checks, %d failed", m_Label.c_str(), m_Count, m_Failed);
			m_pModule->Log(MODULE_LOG_INFO, text);
		}

	private:
		IModuleInterface* m_pModule;
		std::string m_Label;
		int m_Count = 0;
		int m_Failed = 0;
	};

	// A valid callback, passed wherever a null-pointer check must be caused by some other argument
	// and not by the callback.
	bool Nothing(INativeState*, int32_t, void*)
	{
		return true;
	}

	// The order matters: GetNamespace must fail with "Module not registered" before
	// SetInternalName runs. SetInternalName must succeed once and refuse a second call.
	// CheckReflection and RegisterModule both depend on that single successful registration.
	void CheckModuleInterface(Checks& checks, IModuleInterface* module)
	{
		IReflectedNamespace* ns = nullptr;
		checks.Expect("GetNamespace before SetInternalName", module->GetNamespace(&ns), MODULE_E_FAILED);
		checks.ExpectText("its error", module->GetError(), "Module not registered");
		checks.Expect("GetNamespace(null)", module->GetNamespace(nullptr), MODULE_E_NULL_POINTER);
		checks.Expect("SetInternalName(null)", module->SetInternalName(nullptr), MODULE_E_NULL_POINTER);
		checks.Expect("SetInternalName", module->SetInternalName("slotcheck"), MODULE_OK);
		checks.Expect("SetInternalName again", module->SetInternalName("other"), MODULE_E_FAILED);
		checks.ExpectText("its error", module->GetError(), "Module already registered");
		// Level 7 lies outside the accepted levels, so Log must refuse it and write nothing.
		checks.Expect("Log level 7", module->Log(7, "slotcheck: never logged"), MODULE_E_OUT_OF_RANGE);
		checks.Expect("Log(null)", module->Log(MODULE_LOG_INFO, nullptr), MODULE_E_NULL_POINTER);
		// The text is full of printf conversions; only success is checked here, and a test can
		// read the logged line to see how it was written.
		checks.Expect("Log of a format", module->Log(MODULE_LOG_INFO, "slotcheck: 100% %s %n %d literal"), MODULE_OK);
		checks.Expect("SetError(null)", module->SetError(nullptr), MODULE_E_NULL_POINTER);
		uint32_t major = 0;
		uint32_t minor = 0;
		checks.Expect("GetAPIVersion(null)", module->GetAPIVersion(nullptr, &minor), MODULE_E_NULL_POINTER);
		checks.Expect("GetAPIVersion", module->GetAPIVersion(&major, &minor), MODULE_OK);
		// The two checks below pin the API version to exactly 1.1, so any version change in the
		// header makes them fail.
		checks.Expect("major", major, 1);
		checks.Expect("minor", minor, 1);
		void* out = nullptr;
		checks.Expect("CreateInstance(null id)", module->CreateInstance(nullptr, &out), MODULE_E_NULL_POINTER);
		checks.Expect("CreateInstance(id, null)", module->CreateInstance(&kArgumentFactoryId, nullptr),
			MODULE_E_NULL_POINTER);
		checks.Expect("CreateInstance(unknown)", module->CreateInstance(&kUnknownId, &out), MODULE_E_UNKNOWN_INTERFACE);
		// On success GetInterface adds a reference to out, and the Release on the next line gives
		// it back.
		checks.Expect("GetInterface(own)", module->GetInterface(&kModuleInterfaceId, &out), MODULE_OK);
		// The server's count and the one this module keeps stay.
		checks.Expect("its count", static_cast<IModuleInterface*>(out)->Release(), 2);
		checks.Expect("GetInterface(other)", module->GetInterface(&kArgumentId, &out), MODULE_E_UNKNOWN_INTERFACE);
		checks.Expect("GetInterface(null out)", module->GetInterface(&kArgumentId, nullptr), MODULE_E_NULL_POINTER);
		checks.Expect("GetInterface(null id)", module->GetInterface(nullptr, &out), MODULE_E_NULL_POINTER);
		checks.Expect("GetScripting(null)", module->GetScripting(nullptr), MODULE_E_NULL_POINTER);
	}

	// Each value kind is built through the factory and tried against every conversion: the integer
	// 5 converts to a double but not to a string, vector, function, stream or object.
	void CheckArguments(Checks& checks, IArgumentFactory* factory)
	{
		IArgument* value = nullptr;
		checks.Expect("CreateNull(null)", factory->CreateNull(nullptr), MODULE_E_NULL_POINTER);
		// The checks expect this server to refuse four-component vectors, both when creating them
		// here and in ReturnVector4D.
		checks.Expect("CreateVector4D", factory->CreateVector4D(&value, 1, 2, 3, 4), MODULE_E_NOT_POSSIBLE);
		checks.Expect("CreateStringZ(null)", factory->CreateStringZ(&value, nullptr), MODULE_E_NULL_POINTER);
		checks.Expect("CreateString(null, 3)", factory->CreateString(&value, nullptr, 3), MODULE_E_NULL_POINTER);
		checks.Expect("CreateObject(null)", factory->CreateObject(&value, nullptr), MODULE_E_NULL_POINTER);
		checks.Expect("CreateMatrix4x4(null)", factory->CreateMatrix4x4(&value, nullptr), MODULE_E_NULL_POINTER);
		checks.Expect("CreateFunction(null)", factory->CreateFunction(&value, nullptr, Nothing, nullptr),
			MODULE_E_NULL_POINTER);

		checks.Expect("CreateInt32", factory->CreateInt32(&value, 5), MODULE_OK);
		const char* text = nullptr;
		size_t length = 0;
		checks.Expect("int ToString", value->ToString(&text, &length), MODULE_E_NOT_POSSIBLE);
		checks.Expect("ToInt32(null)", value->ToInt32(nullptr), MODULE_E_NULL_POINTER);
		double number = 0;
		checks.Expect("ToDouble", value->ToDouble(&number), MODULE_OK);
		checks.Expect("its value", static_cast<int64_t>(number), 5);
		// Sixteen floats leave room for any vector or matrix conversion to write into.
		float floats[16];
		checks.Expect("ToVector4D", value->ToVector4D(floats), MODULE_E_NOT_POSSIBLE);
		checks.Expect("int ToVector2D", value->ToVector2D(floats), MODULE_E_NOT_POSSIBLE);
		checks.Expect("ToVector2D(null)", value->ToVector2D(nullptr), MODULE_E_NULL_POINTER);
		void* out = nullptr;
		checks.Expect("int as IArray", value->GetInterface(&kArrayId, &out), MODULE_E_UNKNOWN_INTERFACE);
		IFunction* function = nullptr;
		checks.Expect("int ToFunction", value->ToFunction(&function), MODULE_E_NOT_POSSIBLE);
		IStream* stream = nullptr;
		checks.Expect("int ToStream", value->ToStream(&stream), MODULE_E_NOT_POSSIBLE);
		IBaseObject* object = nullptr;
		checks.Expect("int ToObject", value->ToObject(&object, nullptr), MODULE_E_NOT_POSSIBLE);
		checks.Expect("Clone(null)", value->Clone(nullptr), MODULE_E_NULL_POINTER);
		checks.Expect("GetType", value->GetType(), MODULE_TYPE_INTEGER);
		checks.Expect("IsNumber", value->IsNumber(), 1);
		// The integer is dropped here so that value can be reused for the string, which the array
		// and dictionary checks below keep using.
		value->Release();

		// Passing an explicit length of 3 keeps the embedded zero byte, so ToString must report a
		// length of 3 and not 1.
		checks.Expect("CreateStringZ", factory->CreateString(&value, "a\0b", 3), MODULE_OK);
		checks.Expect("ToString", value->ToString(&text, &length), MODULE_OK);
		checks.Expect("its length", static_cast<int64_t>(length), 3);
		checks.Expect("ToString(null)", value->ToString(nullptr, &length), MODULE_E_NULL_POINTER);

		IArgument* list = nullptr;
		IArray* array = nullptr;
		checks.Expect("CreateArray", factory->CreateArray(&list), MODULE_OK);
		checks.Expect("as IArray", list->GetInterface(&kArrayId, reinterpret_cast<void**>(&array)), MODULE_OK);
		IArgument* element = nullptr;
		checks.Expect("GetAt beyond", array->GetAt(0, &element), MODULE_E_OUT_OF_RANGE);
		checks.Expect("GetAt(null)", array->GetAt(0, nullptr), MODULE_E_NULL_POINTER);
		checks.Expect("Insert(null)", array->Insert(nullptr), MODULE_E_NULL_POINTER);
		checks.Expect("Insert", array->Insert(value), MODULE_OK);
		// Inserting the array into itself is expected to succeed; with value inserted first the
		// count is 2, and Resize then raises it to 4.
		checks.Expect("Insert itself", array->Insert(list), MODULE_OK);
		checks.Expect("Resize", array->Resize(4), MODULE_OK);
		checks.Expect("GetCount", array->GetCount(), 4);
		checks.Expect("Move(null)", array->Move(nullptr), MODULE_E_NULL_POINTER);
		// Moving an array into itself must leave it unchanged, so the count still reads 4.
		checks.Expect("Move(itself)", array->Move(array), MODULE_OK);
		checks.Expect("GetCount after", array->GetCount(), 4);
		checks.Expect("as IDictionary", list->GetInterface(&kDictionaryId, &out), MODULE_E_UNKNOWN_INTERFACE);
		// array and list are two references to one object (GetInterface added one), so both must
		// be released.
		array->Release();
		list->Release();

		IArgument* map = nullptr;
		IDictionary* dictionary = nullptr;
		checks.Expect("CreateDictionary", factory->CreateDictionary(&map), MODULE_OK);
		checks.Expect("as IDictionary", map->GetInterface(&kDictionaryId, reinterpret_cast<void**>(&dictionary)),
			MODULE_OK);
		checks.Expect("Get(missing)", dictionary->Get("missing", &element), MODULE_E_FAILED);
		checks.Expect("Get(null)", dictionary->Get(nullptr, &element), MODULE_E_NULL_POINTER);
		checks.Expect("Set(null key)", dictionary->Set(nullptr, value), MODULE_E_NULL_POINTER);
		checks.Expect("Set(null value)", dictionary->Set("k", nullptr), MODULE_E_NULL_POINTER);
		checks.Expect("Set", dictionary->Set("k", value), MODULE_OK);
		checks.Expect("Get", dictionary->Get("k", &element), MODULE_OK);
		// If Get left element null, the check compares 99 instead of calling through a null
		// pointer.
		checks.Expect("its type", element ? element->GetType() : 99, MODULE_TYPE_STRING);
		if (element)
			element->Release();
		checks.Expect("Remove", dictionary->Remove("k"), MODULE_OK);
		// After the first Remove the key is gone, so a second Remove reports MODULE_E_FAILED and
		// not MODULE_OK.
		checks.Expect("Remove again", dictionary->Remove("k"), MODULE_E_FAILED);
		checks.Expect("Remove(null)", dictionary->Remove(nullptr), MODULE_E_NULL_POINTER);
		dictionary->Release();
		map->Release();
		// The string is released last because the array and the dictionary checks both used it.
		value->Release();
	}

	// A plain object with no class. It accepts exactly one destructor, stores a private pointer,
	// and must reach a count of 0 on its only Release.
	void CheckObjects(Checks& checks, IModuleInterface* module)
	{
		IBaseObject* object = nullptr;
		checks.Expect("CreateInstance(IBaseObject)",
			module->CreateInstance(&kBaseObjectId, reinterpret_cast<void**>(&object)), MODULE_OK);
		IReflectedClass* pClass = nullptr;
		checks.Expect("GetReflectedClass without", object->GetReflectedClass(&pClass), MODULE_E_FAILED);
		checks.Expect("AssignClass(null)", object->AssignClass(nullptr), MODULE_E_NULL_POINTER);
		checks.Expect("AddDestructor(null)", object->AddDestructor(nullptr, nullptr), MODULE_E_NULL_POINTER);
		checks.Expect("AddDestructor", object->AddDestructor([](IBaseObject*, void*) {}, nullptr), MODULE_OK);
		// A second destructor is refused with MODULE_E_NOT_POSSIBLE, even though the first one was
		// a different lambda.
		checks.Expect("AddDestructor again", object->AddDestructor([](IBaseObject*, void*) {}, nullptr),
			MODULE_E_NOT_POSSIBLE);
		int data = 0;
		checks.Expect("SetPrivate", object->SetPrivate(&data), MODULE_OK);
		checks.Expect("GetPrivate", object->GetPrivate() == &data, 1);
		checks.Expect("IsA(null)", object->IsA(nullptr), 0);
		void* out = nullptr;
		checks.Expect("plain object as IStream", object->GetInterface(&kStreamId, &out), MODULE_E_UNKNOWN_INTERFACE);
		// CreateInstance gave the only reference and nothing else took one, so this Release must
		// return 0.
		checks.Expect("its count", object->Release(), 0);
	}

	// By now SetInternalName has run, so GetNamespace succeeds. A failed lookup leaves its text in
	// the module error. Registering a class name or a method name twice gives MODULE_E_REFUSED.
	// The class "Twice" stays registered in the module namespace.
	void CheckReflection(Checks& checks, IModuleInterface* module)
	{
		IReflectedNamespace* ns = nullptr;
		checks.Expect("GetNamespace", module->GetNamespace(&ns), MODULE_OK);
		IReflectedNamespace* child = nullptr;
		checks.Expect("GetNamespace(absent)", ns->GetNamespace("nope", &child), MODULE_E_FAILED);
		checks.ExpectText("its error", module->GetError(), "Namespace nope not found.");
		checks.Expect("GetNamespace(null)", ns->GetNamespace(nullptr, &child), MODULE_E_NULL_POINTER);
		checks.Expect("AddNamespace(null)", ns->AddNamespace(nullptr, &child), MODULE_E_NULL_POINTER);
		checks.Expect("RegisterFunction(null)", ns->RegisterFunction(nullptr, "", Nothing, nullptr), MODULE_E_NULL_POINTER);
		checks.Expect("RegisterFunction(null callback)", ns->RegisterFunction("f", "", nullptr, nullptr),
			MODULE_E_NULL_POINTER);
		checks.Expect("AddProperty(null getter)", ns->AddProperty(nullptr, "p", 0, nullptr, nullptr),
			MODULE_E_NULL_POINTER);
		checks.Expect("NewClass(null)", ns->NewClass(nullptr, "C", nullptr), MODULE_E_NULL_POINTER);
		IReflectedClass* pClass = nullptr;
		checks.Expect("NewClass", ns->NewClass(&pClass, "Twice", nullptr), MODULE_OK);
		IReflectedClass* pSecond = nullptr;
		checks.Expect("NewClass again", ns->NewClass(&pSecond, "Twice", nullptr), MODULE_E_REFUSED);
		checks.Expect("class RegisterFunction", pClass->RegisterFunction("m", "t", Nothing, nullptr), MODULE_OK);
		checks.Expect("class RegisterFunction again", pClass->RegisterFunction("m", "t", Nothing, nullptr),
			MODULE_E_REFUSED);
		checks.Expect("RegisterConstructor(null)", pClass->RegisterConstructor(nullptr, Nothing, nullptr),
			MODULE_E_NULL_POINTER);
		checks.Expect("RegisterClone(null)", pClass->RegisterClone(nullptr, nullptr), MODULE_E_NULL_POINTER);
		checks.Expect("class IsA(null)", pClass->IsA(nullptr), 0);
		checks.Expect("class IsA(itself)", pClass->IsA(pClass), 1);
		checks.ExpectText("class GetName", pClass->GetName(), "Twice");
		pClass->Release();

		IScripting* scripting = nullptr;
		// The result is not checked here; only the null-argument form was tested earlier.
		module->GetScripting(&scripting);
		IReflectedNamespace* global = nullptr;
		checks.Expect("GetGlobal(null)", scripting->GetGlobal(nullptr), MODULE_E_NULL_POINTER);
		checks.Expect("GetGlobal", scripting->GetGlobal(&global), MODULE_OK);
		// The checks expect the global namespace to refuse Clear.
		checks.Expect("Clear the global namespace", global->Clear(), MODULE_E_NOT_POSSIBLE);
		checks.Expect("GetDefineHandlers(null)", scripting->GetDefineHandlers(nullptr), MODULE_E_NULL_POINTER);
		IDefineHandlers* defines = nullptr;
		checks.Expect("GetDefineHandlers", scripting->GetDefineHandlers(&defines), MODULE_OK);
		checks.Expect("DefineSigned(null)", defines->DefineSigned(nullptr, 1), MODULE_E_NULL_POINTER);
		checks.Expect("DefineSigned", defines->DefineSigned("SLOTCHECK_DEFINE", -3), MODULE_OK);
		defines->Release();
		global->Release();
		scripting->Release();
		ns->Release();
	}

	// returnTwice(): checks the slots of a native call, then returns 1.
	bool ReturnTwice(INativeState* state, int32_t argumentCount, void*)
	{
		// Each call builds a fresh Checks, so every call to returnTwice logs its own "slotcheck
		// call" totals.
		Checks checks(g_pModule, "slotcheck call");
		IArgument* argument = nullptr;
		// argumentCount used as an index is one past the last argument, so this is the smallest
		// out-of-range index.
		checks.Expect("GetArgument beyond", state->GetArgument(static_cast<uint32_t>(argumentCount), &argument),
			MODULE_E_OUT_OF_RANGE);
		checks.Expect("GetArgument(null)", state->GetArgument(0, nullptr), MODULE_E_NULL_POINTER);
		// The Check functions signal failure with 0 rather than with an error code.
		checks.Expect("CheckInt32(null)", state->CheckInt32(0, nullptr), 0);
		checks.Expect("CheckVector4D", state->CheckVector4D(0, nullptr), 0);
		checks.Expect("Return(null)", state->Return(nullptr), MODULE_E_NULL_POINTER);
		checks.Expect("ReturnStringZ(null)", state->ReturnStringZ(nullptr), MODULE_E_NULL_POINTER);
		checks.Expect("ReturnVector4D", state->ReturnVector4D(1, 2, 3, 4), MODULE_E_NOT_POSSIBLE);
		// Only the first return is taken. The later ReturnStringZ and ReturnNull must give
		// MODULE_E_ALREADY_RETURNED, so the script sees 1.
		checks.Expect("ReturnInt32", state->ReturnInt32(1), MODULE_OK);
		checks.Expect("ReturnStringZ second", state->ReturnStringZ("second"), MODULE_E_ALREADY_RETURNED);
		checks.Expect("ReturnNull second", state->ReturnNull(), MODULE_E_ALREADY_RETURNED);
		checks.Report();
		return true;
	}

	bool Throw(INativeState*, int32_t, void*)
	{
		// Lets a test see how the server handles an exception that escapes a native.
		throw std::runtime_error("thrown by a native");
	}

	void DestroyTracked(IBaseObject*, void*)
	{
		// This line is how a test places the destruction of each Tracked object against
		// "slotcheck: unregistered".
		g_pModule->Log(MODULE_LOG_INFO, "slotcheck: tracked object destroyed");
	}

	bool ConstructTracked(INativeState* state, int32_t, void*)
	{
		IBaseObject* object = nullptr;
		// The result is not checked, and object is used directly afterwards.
		g_pModule->CreateInstance(&kBaseObjectId, reinterpret_cast<void**>(&object));
		object->AddDestructor(DestroyTracked, nullptr);
		object->AssignClass(g_pTrackedClass);
		state->ReturnObject(object);
		// This drops the reference that CreateInstance gave; the object lives on only if
		// ReturnObject took a reference of its own.
		object->Release();
		return true;
	}
}

MODULE_EXPORT ModuleHandle RegisterModule(ModuleNamespaceHandle, IModuleInterface* module)
{
	// The extra reference keeps the module usable by the natives after load; UnregisterModule
	// gives it back. This is why CheckModuleInterface expects a count of 2.
	module->AddRef();
	g_pModule = module;
	Checks checks(module, "slotcheck");
	CheckModuleInterface(checks, module);
	IArgumentFactory* factory = nullptr;
	checks.Expect("CreateInstance(IArgumentFactory)",
		module->CreateInstance(&kArgumentFactoryId, reinterpret_cast<void**>(&factory)), MODULE_OK);
	// AddRef returning 2 and Release returning 1 show that CreateInstance handed over exactly one
	// reference, which the Release below gives back.
	checks.Expect("factory AddRef", factory->AddRef(), 2);
	checks.Expect("factory Release", factory->Release(), 1);
	CheckArguments(checks, factory);
	factory->Release();
	CheckObjects(checks, module);
	CheckReflection(checks, module);
	checks.Report();

	// Registration for the call-time checks comes after Report, so none of these calls counts
	// toward the load-time totals.
	IReflectedNamespace* ns = nullptr;
	module->GetNamespace(&ns);
	ns->RegisterFunction("returnTwice", "", ReturnTwice, nullptr);
	ns->RegisterFunction("throws", "", Throw, nullptr);
	ns->NewClass(&g_pTrackedClass, "Tracked", nullptr);
	g_pTrackedClass->RegisterConstructor("", ConstructTracked, nullptr);
	ns->Release();
	// The module itself is returned as the handle; UnregisterModule ignores the handle and works
	// through the globals.
	return module;
}

MODULE_EXPORT void UnregisterModule(ModuleHandle)
{
	// The class goes first, and the log comes before the final Release because Log is reached
	// through g_pModule.
	g_pTrackedClass->Release();
	g_pModule->Log(MODULE_LOG_INFO, "slotcheck: unregistered");
	g_pModule->Release();
}
