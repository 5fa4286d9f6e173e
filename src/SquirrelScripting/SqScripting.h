#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_set>

#include "Engine/Argument.h"
#include "Engine/Function.h"
#include "Scripting/Scripting.h"
#include "Scripting/SignalWakeUp.h"
#include "Squirrel/SquirrelApi.h"

namespace Vantor3D
{
	class CNativeArguments;
	class CReturnValue;
	class CSqScriptEnvironment;

	// A Squirrel value held with a reference of the engine's main VM (which outlives every
	// thread); Clear lets go of it.
	struct tSquirrelStrongReference
	{
		HSQUIRRELVM v = nullptr;
		HSQOBJECT object{OT_NULL, {0}};

		// Takes a reference on the value at idx of the stack of vm (any thread of the engine).
		void Set(HSQUIRRELVM vm, SQInteger idx);
		void Clear();
		void Push(HSQUIRRELVM vm) const { sq_pushobject(vm, object); }
	};

	// The engine data of a reflected class: its Squirrel class, whose type tag is this record.
	struct tSqClassData
	{
		ReflectedClass* pClass;
		tSquirrelStrongReference klass;
	};

	// What a native object carries in its Squirrel slot: the instance that stands for it now
	// (held without a reference; none when hasInstance is false). The instance's user pointer
	// points here and the instance owns one counted reference on the object.
	class CSqScriptReference : public IUserData
	{
	public:
		CSqScriptReference(CBaseObject* pObject, tSqClassData* pClassData) : m_pObject(pObject), m_pClassData(pClassData) {}

		// The instances' release hook: the instance is gone, and with it its reference.
		static SQInteger Finaliser(SQUserPointer pUser, SQInteger size);

		CBaseObject* m_pObject;
		tSqClassData* m_pClassData;
		HSQOBJECT m_Instance{OT_NULL, {0}};
		bool m_bHasInstance = false;
	};

	class CSqScripting : public CScriptingVM
	{
	public:
		// The VM and its threads may hold this much; beyond it allocations fail and the script
		// that asked gets a memory error.
		static constexpr size_t kMaximumMemory = 256 * 1024 * 1024;
		static constexpr SQInteger kInitialStack = 1024;
		// Print and error messages are formatted into this many bytes.
		static constexpr size_t kMaximumMessage = 4096;

		explicit CSqScripting(CScripting* pScripting);
		~CSqScripting() override;

		bool DefineClasses() override;
		void CollectGarbage() override;
		Strong<CScriptEnvironment> CreateEnvironment(const char* name) override;

		HSQUIRRELVM GetVM() const { return m_pVM; }
		tSqClassData* GetClassData(const ReflectedClass* pClass) const;
		// The class data whose type tag this is, or null for a class not made here.
		tSqClassData* FindClassData(SQUserPointer typeTag) const;
		static CSqScripting* FromVM(HSQUIRRELVM v);

		// Makes the environment's thread ready: its handlers and the watchdog's state.
		void PrepareThread(HSQUIRRELVM thread);

	private:
		static void Print(HSQUIRRELVM v, const SQChar* format, ...);
		static void PrintError(HSQUIRRELVM v, const SQChar* format, ...);
		static void CompileError(HSQUIRRELVM v, const SQChar* description, const SQChar* source, SQInteger line,
			SQInteger column);
		static SQInteger RuntimeError(HSQUIRRELVM v);
		// The wake-up's signal handler: a stopped entry's budget of operations is spent.
		static void OnWakeUp(void* pEngine);
		bool DefineClass(ReflectedClass* pClass);

		HSQUIRRELVM m_pVM = nullptr;
		std::unordered_set<const void*> m_ClassTags;
		// A stop wakes the VM through a signal to the thread that runs the scripts.
		std::unique_ptr<CSignalWakeUp> m_pWakeUp;
	};

	// A Squirrel closure held by native code, run in its environment.
	class CSqFunction : public CFunction
	{
	public:
		// Takes a reference on the closure at idx of v.
		CSqFunction(CSqScripting* pEngine, CSqScriptEnvironment* pEnvironment, HSQUIRRELVM v, SQInteger idx);
		~CSqFunction() override;

		bool Call(const CArgumentArray& arguments, CReturnValue* pResults) override;

	private:
		CSqScripting* m_pEngine;
		std::shared_ptr<const bool> m_pEngineAlive;
		Strong<CSqScriptEnvironment> m_pEnvironment;
		tSquirrelStrongReference m_Closure;
	};

	// A Squirrel value with no other argument form (a table, a class, a native closure...);
	// it never travels and comes back into Squirrel as null.
	class CArgumentSqRef : public CArgument
	{
	public:
		// Takes a reference on the value at idx of v.
		CArgumentSqRef(CSqScripting* pEngine, HSQUIRRELVM v, SQInteger idx);
		~CArgumentSqRef() override;

		bool Read(Stream*) override { return false; }
		Strong<CArgument> Clone() const override;

	private:
		CArgumentSqRef(std::shared_ptr<const bool> pEngineAlive, const tSquirrelStrongReference& value);

		std::shared_ptr<const bool> m_pEngineAlive;
		tSquirrelStrongReference m_Value;
	};

	// Squirrel values and argument values, both ways, and the closures natives run through.
	namespace SqUtil
	{
		// Converts the value at idx and appends it; false with the error text set when it
		// cannot be converted.
		bool CreateArgument(HSQUIRRELVM v, SQInteger idx, CArgumentArray& to);
		// Converts the values from first to last (absolute indices) into a native call's arguments.
		bool CreateArguments(HSQUIRRELVM v, SQInteger first, SQInteger last, CNativeArguments& to);
		// Pushes an argument value (null for what has no Squirrel form); false with the error
		// text set when memory runs out.
		bool PushArgument(HSQUIRRELVM v, const CArgument* pArgument);
		// Pushes the first of a call's results as PushArgument would, a scalar straight from its slot.
		bool PushResult(HSQUIRRELVM v, const CReturnValue& results);
		// Pushes the instance of a native object (null for null or an object scripts cannot see).
		bool PushReferenceable(HSQUIRRELVM v, CBaseObject* pObject);
		// Makes the instance at idx stand for the object, which it then holds.
		void BindInstance(HSQUIRRELVM v, SQInteger idx, CBaseObject* pObject, tSqClassData* pClassData);
		// The native object of an instance of a reflected class at idx, or null.
		CBaseObject* GetObject(HSQUIRRELVM v, SQInteger idx);

		// Builds the Squirrel class of a reflected class (its base has one already); pushes it.
		bool NewClass(HSQUIRRELVM v, ReflectedClass* pClass, tSqClassData* pClassData);
		// Fills the table at idx with a namespace's functions, classes and child namespaces
		// and gives it the namespace's _get/_set delegate.
		bool ExposeNamespace(HSQUIRRELVM v, SQInteger idx, const ReflectedNamespace& ns);
		// Registers the server's io library into the table on top: stdout, stdin and stderr only.
		bool RegisterStandardStreams(HSQUIRRELVM v);
	}
}
