/*
 * Registers the event natives and the Event and CancellableEvent script classes on the
 * CEventHandlers registry, which each native receives as its user pointer. Scripts declare events,
 * attach handlers either globally or bound to one object, remove them per calling resource, and
 * trigger events. A script trigger always uses the cancellable form, and its result tells the
 * script whether a handler prevented the default. The natives return false when an argument check
 * fails.
 */
#include "Engine/Argument.h"
#include "Engine/Context.h"
#include "Engine/Function.h"
#include "Engine/NativeState.h"
#include "Scripting/EventHandlers.h"
#include "Scripting/Scripting.h"

namespace Vantor3D::EventHandlers
{
	namespace
	{
		CEventHandlers* Registry(void* pUser)
		{
			return static_cast<CEventHandlers*>(pUser);
		}

		bool AddEvent(CNativeState* pState, int, void* pUser)
		{
			const char* name = pState->CheckString(0);
			if (!name)
				return false;
			int32_t requiredArguments = CEventType::kAnyArgumentCount;
			// The count is optional; without it, the event accepts any number of arguments.
			if (pState->GetArgumentCount() > 1 && !pState->CheckNumber(1, requiredArguments))
				return false;
			// A second declaration of the same name keeps the first one.
			if (!Registry(pUser)->FindEventType(name))
				Registry(pUser)->CreateEventType(name, nullptr, requiredArguments, true);
			// True is returned even when the name already existed.
			pState->m_RVal.AddBoolean(true);
			return true;
		}

		bool AddEventHandler(CNativeState* pState, int, void* pUser)
		{
			const char* name = pState->CheckString(0);
			CFunction* pFunction = name ? pState->CheckFunction(1) : nullptr;
			if (!pFunction)
				return false;
			CEventType* pType = Registry(pUser)->FindEventType(name);
			if (!pType)
			{
				// An unknown event here gives a warning and a false result, whereas binding and
				// triggering raise a script error.
				if (Context* pContext = GetContext())
					pContext->LogWarn("AddEventHandler: Event '%s' doesn't exist", name);
				pState->m_RVal.AddBoolean(false);
				return true;
			}
			pType->AddHandler(Strong<CEventHandler>::Adopt(
				new CScriptEventHandler(Registry(pUser), nullptr, GetCallingResource(pState), pFunction)));
			pState->m_RVal.AddBoolean(true);
			return true;
		}

		bool RemoveEventHandler(CNativeState* pState, int, void* pUser)
		{
			const char* name = pState->CheckString(0);
			if (!name)
				return false;
			CEventType* pType = Registry(pUser)->FindEventType(name);
			// Removes every handler the calling resource added to this event, bound or not; the
			// result is true when at least one was removed.
			pState->m_RVal.AddBoolean(pType && pType->RemoveHandlers(GetCallingResource(pState)) > 0);
			return true;
		}

		// The event of argument 0, or a script error when it does not exist.
		CEventType* CheckEventType(CNativeState* pState, void* pUser)
		{
			const char* name = pState->CheckString(0);
			if (!name)
				return nullptr;
			CEventType* pType = Registry(pUser)->FindEventType(name);
			if (!pType)
				pState->Error("Event '%s' doesn't exist", name);
			return pType;
		}

		bool BindEventHandler(CNativeState* pState, int, void* pUser)
		{
			CEventType* pType = CheckEventType(pState, pUser);
			if (!pType)
				return false;
			if (!pType->IsBindable())
				return pState->Error("Event '%s' is not bindable", pType->GetName().c_str());
			CBaseObject* pSource = pState->CheckReferenceable(1);
			CFunction* pFunction = pSource ? pState->CheckFunction(2) : nullptr;
			if (!pFunction)
				return false;
			pType->AddHandler(Strong<CEventHandler>::Adopt(
				new CScriptEventHandler(Registry(pUser), pSource, GetCallingResource(pState), pFunction)));
			pState->m_RVal.AddBoolean(true);
			return true;
		}

		bool UnbindEventHandler(CNativeState* pState, int, void* pUser)
		{
			const char* name = pState->CheckString(0);
			CBaseObject* pSource = name ? pState->CheckReferenceable(1) : nullptr;
			if (!pSource)
				return false;
			CEventType* pType = Registry(pUser)->FindEventType(name);
			// Only handlers bound to this source and added by the calling resource are removed.
			pState->m_RVal.AddBoolean(pType && pType->RemoveHandlersWithSource(pSource, GetCallingResource(pState)) > 0);
			return true;
		}

		// triggerEvent(name, [source], ...): the source argument is not passed on; handlers
		// receive the arguments after it.
		bool TriggerEvent(CNativeState* pState, int, void* pUser)
		{
			CBaseObject* pIgnoredSource = nullptr;
			// Argument 1 must pass the class check, but its value is then dropped.
			if (pState->GetArgumentCount() > 1 && !pState->CheckClass(nullptr, 1, true, &pIgnoredSource))
				return false;
			CEventType* pType = CheckEventType(pState, pUser);
			if (!pType)
				return false;
			CArgumentArray arguments(pState->GetArgumentCount());
			// Copying starts at index 2: for triggerEvent("x", src, 5, 6), handlers receive 5 and
			// 6.
			for (size_t i = 2; i < pState->GetArgumentCount(); ++i)
				pState->CopyArgument(i, arguments);
			bool prevented = false;
			// Event types created as not cancellable log a warning on each script trigger, because
			// the cancellable form is always used.
			pType->Trigger(arguments, prevented);
			// The script gets whether the default was prevented, not whether any handler ran.
			pState->m_RVal.AddBoolean(prevented);
			return true;
		}

		bool PreventDefault(CNativeState* pState, int, void* pUser)
		{
			CCancellableEvent* pEvent;
			// Fails unless 'this' is a CancellableEvent instance.
			if (!pState->GetThis(Registry(pUser)->GetCancellableEventClass(), &pEvent))
				return false;
			pEvent->PreventDefault();
			return true;
		}

		bool IsDefaultPrevented(CNativeState* pState, int, void* pUser)
		{
			CCancellableEvent* pEvent;
			if (!pState->GetThis(Registry(pUser)->GetCancellableEventClass(), &pEvent))
				return false;
			pState->m_RVal.AddBoolean(pEvent->IsDefaultPrevented());
			return true;
		}
	}

	void CEventHandlers::RegisterFunctions(CScripting* pScripting)
	{
		ReflectedNamespace& global = pScripting->GetGlobal();
		global.RegisterFunction("addEvent", "s|i", AddEvent, this);
		global.RegisterFunction("addEventHandler", "sf", AddEventHandler, this);
		global.RegisterFunction("removeEventHandler", "s", RemoveEventHandler, this);
		global.RegisterFunction("bindEventHandler", "sxf", BindEventHandler, this);
		global.RegisterFunction("unbindEventHandler", "sx", UnbindEventHandler, this);
		global.RegisterFunction("triggerEvent", "s|x*", TriggerEvent, this);

		// Event is created first because CancellableEvent derives from it; the documentation dump
		// therefore nests CancellableEvent inside Event.
		m_pEventClass = global.NewClass("Event");
		m_pCancellableEventClass = global.NewClass("CancellableEvent", m_pEventClass);
		m_pCancellableEventClass->RegisterFunction("preventDefault", "t", PreventDefault, this);
		m_pCancellableEventClass->RegisterFunction("isDefaultPrevented", "t", IsDefaultPrevented, this);
	}
}
