/*
 * Implements event types that hold lists of reference-counted handlers and run them when
 * triggered, plus a registry that maps CRC32 keys of event names to their types. A trigger builds
 * an event object and warns if too few arguments arrive. It then runs each handler that matches
 * the source argument. A cancellable trigger afterwards reports whether a handler prevented the
 * default. Removal marks a handler as removed before dropping it from the list, so a trigger
 * already in progress skips it while holding its own copy.
 */
#include "Scripting/EventHandlers.h"

#include <algorithm>

#include "Engine/Argument.h"
#include "Engine/Context.h"
#include "Engine/Function.h"
#include "Engine/Hash.h"

namespace Vantor3D::EventHandlers
{
	// Plain events get the owner's Event class, while cancellable ones below get CancellableEvent,
	// so scripts see preventDefault only on the latter.
	CEvent::CEvent(CEventType* pType) : CEvent(pType, pType->GetOwner()->GetEventClass())
	{
	}

	CEvent::CEvent(CEventType* pType, ReflectedClass* pClass) : m_pType(pType)
	{
		SetReflectedClass(pClass);
	}

	CCancellableEvent::CCancellableEvent(CEventType* pType) : CEvent(pType, pType->GetOwner()->GetCancellableEventClass())
	{
	}

	// m_bBound records whether a source was given, and only bound handlers can be removed by
	// RemoveHandlersWithSource.
	CEventHandler::CEventHandler(CEventHandlers* pOwner, CBaseObject* pSource, CResource* pResource)
		: m_pOwner(pOwner), m_pSource(pSource), m_bBound(pSource != nullptr), m_pResource(pResource)
	{
	}

	CScriptEventHandler::CScriptEventHandler(CEventHandlers* pOwner, CBaseObject* pSource, CResource* pResource,
		CFunction* pFunction)
		: CEventHandler(pOwner, pSource, pResource), m_pFunction(pFunction)
	{
	}

	void CScriptEventHandler::Execute(CEvent* pEvent, const char*, const CArgumentArray& arguments)
	{
		// The script callback gets the event first and then each trigger argument in order. For
		// example, two arguments give a call with three.
		CArgumentArray callArguments(arguments.GetCount() + 1);
		callArguments.AddObject(pEvent);
		for (size_t i = 0; i < arguments.GetCount(); ++i)
			callArguments.Add(arguments.Get(i));
		// A failing handler has logged its error; the remaining handlers still run.
		m_pFunction->Call(callArguments, nullptr);
	}

	CEventType::CEventType(CEventHandlers* pOwner, uint32_t key, const char* name, const char* description,
		int32_t requiredArguments, bool cancellable)
		: m_pOwner(pOwner), m_uiKey(key), m_Name(name), m_Description(description ? description : ""),
		  m_iRequiredArguments(requiredArguments), m_bCancellable(cancellable)
	{
	}

	bool CEventType::Trigger(const CArgumentArray& arguments)
	{
		Strong<CEvent> pEvent = Strong<CEvent>::Adopt(new CEvent(this));
		return TriggerWithEvent(pEvent, arguments);
	}

	bool CEventType::Trigger(const CArgumentArray& arguments, bool& prevented)
	{
		// The cancellable event is still built and sent; the warning is only a hint.
		if (!m_bCancellable)
		{
			if (Context* pContext = GetContext())
				pContext->LogWarn("Trigger: Event '%s' used with 'preventDefault' but not registered that way",
					m_Name.c_str());
		}
		Strong<CCancellableEvent> pEvent = Strong<CCancellableEvent>::Adopt(new CCancellableEvent(this));
		bool handled = TriggerWithEvent(pEvent, arguments);
		// This is read after every handler has run, so any one of them calling preventDefault sets
		// it.
		prevented = pEvent->IsDefaultPrevented();
		return handled;
	}

	CBaseObject* CEventType::GetSource(const CArgumentArray& arguments) const
	{
		// A negative index means this type has no source argument, so handlers are matched against
		// a null source.
		if (m_iSourceIndex < 0)
			return nullptr;
		CArgument* pArgument = arguments.Get(static_cast<size_t>(m_iSourceIndex));
		if (!pArgument || !pArgument->IsObject())
			return nullptr;
		return static_cast<CArgumentObject*>(pArgument)->GetObject();
	}

	bool CEventType::TriggerWithEvent(CEvent* pEvent, const CArgumentArray& arguments)
	{
		// The check only warns, and handlers still run with the short argument list.
		if (m_iRequiredArguments != kAnyArgumentCount && arguments.GetCount() < static_cast<size_t>(m_iRequiredArguments))
		{
			if (Context* pContext = GetContext())
				pContext->LogWarn("TriggerWithEvent: Event '%s' triggered with %d arguments but requires %d arguments",
					m_Name.c_str(), static_cast<int>(arguments.GetCount()), m_iRequiredArguments);
		}
		// False means either that no handlers exist or, below, that none matched.
		if (m_Handlers.empty())
			return false;
		CBaseObject* pSource = GetSource(arguments);
		// Handlers may add or remove handlers while they run: the walk covers the list as it
		// was when the trigger began, keeps each handler alive while it runs and skips those
		// removed on the way.
		std::vector<Strong<CEventHandler>> handlers = m_Handlers;
		bool handled = false;
		for (const Strong<CEventHandler>& pHandler : handlers)
		{
			if (pHandler->m_bRemoved || !pHandler->Matches(pSource))
				continue;
			pHandler->Execute(pEvent, "", arguments);
			handled = true;
		}
		return handled;
	}

	void CEventType::AddHandler(Strong<CEventHandler> pHandler)
	{
		m_Handlers.push_back(std::move(pHandler));
	}

	template<class Predicate>
	size_t CEventType::RemoveIf(Predicate&& remove)
	{
		size_t before = m_Handlers.size();
		std::erase_if(m_Handlers, [&remove](const Strong<CEventHandler>& pHandler) {
			if (!remove(*pHandler))
				return false;
			// The handler is marked before erasure, so a trigger walking its own copy of the list
			// skips it.
			pHandler->m_bRemoved = true;
			return true;
		});
		return before - m_Handlers.size();
	}

	size_t CEventType::RemoveHandlers(CResource* pResource)
	{
		return RemoveIf(
			[pResource](const CEventHandler& handler) { return !pResource || handler.GetResource() == pResource; });
	}

	size_t CEventType::RemoveHandlersWithSource(CBaseObject* pSource, CResource* pResource)
	{
		// Only bound handlers with this source are removed, from any resource when pResource is
		// null.
		if (!pSource)
			return 0;
		return RemoveIf([pSource, pResource](const CEventHandler& handler) {
			return handler.IsBound() && handler.GetSource() == pSource &&
				(!pResource || handler.GetResource() == pResource);
		});
	}

	CEventHandlers::~CEventHandlers()
	{
		// Marking every handler as removed stops any copy still held elsewhere from running them.
		for (auto& [key, pType] : m_Types)
			pType->RemoveHandlers(nullptr);
	}

	uint32_t CEventHandlers::GetEventKey(const char* name)
	{
		return CRC32Hash::Key(name, true);
	}

	CEventType* CEventHandlers::CreateEventType(const char* name, const char* description, int32_t requiredArguments,
		bool cancellable)
	{
		uint32_t key = GetEventKey(name);
		// A duplicate name, or another name with the same hash, yields null and leaves the
		// existing type in place.
		if (m_Types.contains(key))
			return nullptr;
		auto pType = std::make_unique<CEventType>(this, key, name, description, requiredArguments, cancellable);
		return m_Types.emplace(key, std::move(pType)).first->second.get();
	}

	CEventType* CEventHandlers::FindEventType(const char* name) const
	{
		return FindEventType(GetEventKey(name));
	}

	CEventType* CEventHandlers::FindEventType(uint32_t key) const
	{
		auto found = m_Types.find(key);
		return found == m_Types.end() ? nullptr : found->second.get();
	}

	size_t CEventHandlers::RemoveHandlers(CResource* pResource)
	{
		size_t removed = 0;
		for (auto& [key, pType] : m_Types)
			removed += pType->RemoveHandlers(pResource);
		return removed;
	}

	size_t CEventHandlers::RemoveHandlersWithSource(CBaseObject* pSource, CResource* pResource)
	{
		size_t removed = 0;
		for (auto& [key, pType] : m_Types)
			removed += pType->RemoveHandlersWithSource(pSource, pResource);
		return removed;
	}
}
