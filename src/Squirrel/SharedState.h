#pragma once

#include <unordered_map>
#include <vector>

#include "Memory.h"
#include "String.h"
#include "Vector.h"

namespace Squirrel
{
	class CTable;

	// The metamethods, in the order of their names in the shared state.
	enum EMetaMethod
	{
		MT_ADD,
		MT_SUB,
		MT_MUL,
		MT_DIV,
		MT_UNM,
		MT_MODULO,
		MT_SET,
		MT_GET,
		MT_TYPEOF,
		MT_NEXTI,
		MT_CMP,
		MT_CALL,
		MT_CLONED,
		MT_NEWSLOT,
		MT_DELSLOT,
		MT_TOSTRING,
		MT_NEWMEMBER,
		MT_INHERITED,
		MT_COUNT
	};

	// The default delegates: the built-in methods of each type.
	enum EDefaultDelegate
	{
		DD_TABLE,
		DD_ARRAY,
		DD_STRING,
		DD_NUMBER,
		DD_CLOSURE,
		DD_GENERATOR,
		DD_THREAD,
		DD_CLASS,
		DD_INSTANCE,
		DD_WEAKREF,
		DD_COUNT
	};

	// What a VM and all its threads share: memory, interned strings, the constants and
	// registry tables, the default delegates, the collector's object list and the host's hooks.
	class CSharedState
	{
	public:
		CSharedState();
		~CSharedState();
		CSharedState(const CSharedState&) = delete;
		CSharedState& operator=(const CSharedState&) = delete;

		// Builds the tables and names; separate from the constructor because it allocates
		// engine objects, which need the shared state to exist.
		void Initialise();
		// Drops every table the state holds, then breaks the remaining cycles.
		void Shutdown(CThread* pMainThread);

		CMemory& Memory() { return m_memory; }
		template<class T, class... A>
		T* New(A&&... arguments)
		{
			void* pBlock = m_memory.Allocate(sizeof(T));
			return new (pBlock) T(this, std::forward<A>(arguments)...);
		}
		template<class T>
		void Delete(T* pObject, size_t size = sizeof(T))
		{
			pObject->~T();
			m_memory.Free(pObject, size);
		}

		CStringTable& Strings() { return m_strings; }
		CString* String(std::string_view text) { return CString::Create(this, text); }

		// Frees an object whose last reference is gone, after whatever it releases in turn.
		void Free(CRefCounted* pObject);

		CCollectable* m_pGcHead = nullptr;
		// The VM made by sq_open; the host holds its reference.
		CThread* m_pMainThread = nullptr;
		// sq_addref's counts, each holding one counted reference on its object.
		std::unordered_map<CRefCounted*, SQUnsignedInteger> m_hostReferences;
		// Nested runs of script under host functions, over all threads of the VM: each uses
		// native stack, so their number is bounded.
		int m_nNativeNesting = 0;
		// Loop iterations and calls left before "operation limit exceeded"; the largest value
		// when there is no limit.
		int64_t m_operationsLeft = INT64_MAX;
		CValue m_metaNames[MT_COUNT];
		CValue m_constructorName;
		CValue m_outOfMemory;
		CValue m_defaultDelegates[DD_COUNT];
		CValue m_constTable;
		CValue m_registry;
		SQPRINTFUNCTION m_printFunction = nullptr;
		SQPRINTFUNCTION m_errorFunction = nullptr;
		SQCOMPILERERROR m_compilerErrorHandler = nullptr;
		SQUserPointer m_pForeignPointer = nullptr;
		SQRELEASEHOOK m_releaseHook = nullptr;
		// Functions compiled now report their lines to the debug hook.
		bool m_bDebugInfo = false;
		bool m_bNotifyAllExceptions = false;
		std::vector<char> m_scratchPad;

	private:
		CMemory m_memory;
		CStringTable m_strings;
		std::vector<CRefCounted*> m_pendingFrees;
		bool m_bFreeing = false;
	};
}
