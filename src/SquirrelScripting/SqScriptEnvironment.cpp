/*
 * Gives each script resource its own thread of the engine's VM, with a private root table and a
 * private constants table. Initialise builds both. It copies the whitelisted entries of the VM's
 * root table, then the exposed global namespace, into a fresh table. It seeds a clone of the VM's
 * constants table with the define list. DoFile runs inside a CEntry, which puts the environment on
 * the engine's stack and swaps its constants table into the VM until the entry ends. The
 * destructor releases the thread and the constants only while the engine is still alive.
 */
#include "SquirrelScripting/SqScriptEnvironment.h"

#include "Engine/DefineHandlers.h"
#include "Engine/Text.h"
#include "Engine/VantorStream.h"

namespace Vantor3D
{
	namespace
	{
		// Exactly these entries of the VM's root table reach a resource. Left out on purpose:
		// files by name (file, dofile, loadfile, writeclosuretofile), the process
		// (getenv, remove, rename, system) and printf, which bypasses the log.
		const char* const kRootEntries[] = {"seterrorhandler", "setdebughook", "enabledebuginfo", "getstackinfos",
			"getroottable", "setroottable", "getconsttable", "setconsttable", "assert", "print", "error", "compilestring",
			"newthread", "suspend", "array", "type", "callee", "dummy", "collectgarbage", "resurrectunreachable",
			"_versionnumber_", "_version_", "_charsize_", "_intsize_", "_floatsize_", "blob", "casti2f", "castf2i", "swap2",
			"swap4", "swapfloat", "sqrt", "sin", "cos", "asin", "acos", "log", "log10", "tan", "atan", "atan2", "pow",
			"floor", "ceil", "exp", "srand", "rand", "fabs", "abs", "RAND_MAX", "PI", "clock", "time", "date", "regexp",
			"format", "strip", "lstrip", "rstrip", "split", "escape", "startswith", "endswith", "stdout", "stdin",
			"stderr"};

		// The compiler reads the script one byte at a time; 0 ends it.
		SQInteger ReadByte(SQUserPointer pUser)
		{
			unsigned char byte = 0;
			// A short read returns 0, which ends compilation the same way a NUL byte in the script
			// would.
			if (static_cast<CTextReader*>(pUser)->Read(&byte, 1) != 1)
				return 0;
			return byte;
		}
	}

	CSqScriptEnvironment::CSqScriptEnvironment(CSqScripting* pEngine)
		: m_pEngine(pEngine), m_pEngineAlive(pEngine->GetLifetime())
	{
	}

	CSqScriptEnvironment::~CSqScriptEnvironment()
	{
		// Clear releases through the engine's main VM, so once the engine is no longer alive the
		// references are left untouched.
		if (!*m_pEngineAlive)
			return;
		m_Constants.Clear();
		m_ThreadReference.Clear();
	}

	bool CSqScriptEnvironment::Initialise()
	{
		HSQUIRRELVM vm = m_pEngine->GetVM();
		SQInteger top = sq_gettop(vm);
		m_pThread = sq_newthread(vm, CSqScripting::kInitialStack);
		// sq_newthread leaves the thread on vm's stack; the strong reference keeps it after the
		// final settop pops it.
		m_ThreadReference.Set(vm, -1);
		m_pEngine->PrepareThread(m_pThread);

		sq_newtable(vm);
		sq_pushroottable(vm);
		for (const char* name : kRootEntries)
		{
			sq_pushstring(vm, name, -1);
			sq_pushstring(vm, name, -1);
			// Stack is table, root, name, name; rawget on the root swaps the top name for its
			// value, and newslot at -4 stores it in the new table.
			if (SQ_FAILED(sq_rawget(vm, -3)))
			{
				// On a failed rawget only the first name copy remains, so popping it leaves the
				// table without that entry.
				sq_pop(vm, 1);
				continue;
			}
			sq_newslot(vm, -4, SQFalse);
		}
		sq_pop(vm, 1);
		// The exposed namespace goes into the same table; a failure is only reported through the
		// return value.
		bool exposed = SqUtil::ExposeNamespace(vm, -1, m_pEngine->GetScripting()->GetGlobal());
		// Moves the table onto the thread's stack, where sq_setroottable pops it.
		sq_move(m_pThread, vm, -1);
		sq_setroottable(m_pThread);

		sq_pushconsttable(vm);
		// Defines go into a clone, so the VM's shared constants table is left unchanged.
		sq_clone(vm, -1);
		if (CDefineHandlers* pDefines = m_pEngine->GetScripting()->GetDefines())
		{
			for (const CDefineHandlers::IntDefine& define : pDefines->GetDefines())
			{
				sq_pushstring(vm, define.name.c_str(), SQInteger(define.name.size()));
				// Signed defines keep only 32 bits: for example, a value of 4294967295 without
				// isUnsigned becomes -1.
				sq_pushinteger(vm, define.isUnsigned ? SQInteger(define.value) : SQInteger(int32_t(define.value)));
				sq_newslot(vm, -3, SQFalse);
			}
		}
		m_Constants.Set(vm, -1);
		// Drops the thread, the original constants table and the clone from vm; the references
		// keep what is needed.
		sq_settop(vm, top);
		return exposed;
	}

	tSquirrelStrongReference CSqScriptEnvironment::InstallConstants()
	{
		HSQUIRRELVM vm = m_pEngine->GetVM();
		tSquirrelStrongReference saved;
		sq_pushconsttable(vm);
		saved.Set(vm, -1);
		sq_pop(vm, 1);
		m_Constants.Push(vm);
		sq_setconsttable(vm);
		return saved;
	}

	void CSqScriptEnvironment::RestoreConstants(tSquirrelStrongReference& saved)
	{
		HSQUIRRELVM vm = m_pEngine->GetVM();
		sq_pushconsttable(vm);
		// Takes whatever constants table the VM has now, so a table installed during the run
		// becomes the environment's.
		m_Constants.Set(vm, -1);
		sq_pop(vm, 1);
		saved.Push(vm);
		sq_setconsttable(vm);
		saved.Clear();
	}

	CSqScriptEnvironment::CEntry::CEntry(CSqScriptEnvironment* pEnvironment) : m_pEnvironment(pEnvironment)
	{
		CSqScripting* pEngine = pEnvironment->m_pEngine;
		// A new entry may run as long as the watchdog lets it; a stopped one spent its budget.
		if (!pEngine->IsRunning())
			sq_setoperationlimit(pEngine->GetVM(), 0);
		// The constants are installed after the push, and the destructor undoes these steps in
		// reverse order.
		pEngine->PushEnvironment(pEnvironment);
		m_SavedConstants = pEnvironment->InstallConstants();
	}

	CSqScriptEnvironment::CEntry::~CEntry()
	{
		m_pEnvironment->RestoreConstants(m_SavedConstants);
		m_pEnvironment->m_pEngine->PopEnvironment();
	}

	bool CSqScriptEnvironment::DoFile(Stream* pSource, const char* name)
	{
		if (!IsUsable() || m_pEngine->MustStop())
			return false;
		CEntry entry(this);
		CTextReader reader{Strong<Stream>(pSource)};
		reader.DetermineEncoding();
		SQInteger top = sq_gettop(m_pThread);
		// The closure is compiled on the thread, so it resolves globals through the thread's root
		// table; errors go to CompileError.
		bool succeeded = SQ_SUCCEEDED(sq_compile(m_pThread, ReadByte, &reader, name, SQTrue));
		if (succeeded)
		{
			// The root table is the call's only argument, its this; errors are raised to the
			// thread's RuntimeError handler.
			sq_pushroottable(m_pThread);
			succeeded = SQ_SUCCEEDED(sq_call(m_pThread, 1, SQFalse, SQTrue));
		}
		// Drops the closure and anything the call left behind; the entry restores the constants
		// after this returns.
		sq_settop(m_pThread, top);
		return succeeded;
	}
}
