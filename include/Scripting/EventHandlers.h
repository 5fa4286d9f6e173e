#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Engine/VantorReference.h"

namespace Vantor3D
{
	class CArgumentArray;
	class CFunction;
	class CResource;
	class CScripting;
	class ReflectedClass;

	namespace EventHandlers
	{
		class CEventHandlers;
		class CEventType;

		// The object handed to handlers as their first argument, made for one trigger.
		class CEvent : public CBaseObject
		{
		public:
			explicit CEvent(CEventType* pType);

			CEventType* GetType() const { return m_pType; }

		protected:
			// Scripts see the class of the kind of event.
			CEvent(CEventType* pType, ReflectedClass* pClass);

		private:
			CEventType* m_pType;
		};

		// An event whose handlers may ask that the triggering code skip its default action.
		class CCancellableEvent : public CEvent
		{
		public:
			explicit CCancellableEvent(CEventType* pType);

			void PreventDefault() { m_bDefaultPrevented = true; }
			bool IsDefaultPrevented() const { return m_bDefaultPrevented; }

		private:
			bool m_bDefaultPrevented = false;
		};

		// One handler of one event type: global, or bound to one source object.
		class CEventHandler : public CRefCounted
		{
		public:
			// pSource null makes a global handler; pResource is the resource that added it, or
			// null from outside any resource.
			CEventHandler(CEventHandlers* pOwner, CBaseObject* pSource, CResource* pResource);

			// Runs the handler for one trigger; name is always empty.
			virtual void Execute(CEvent* pEvent, const char* name, const CArgumentArray& arguments) = 0;

			CEventHandlers* GetOwner() const { return m_pOwner; }
			CResource* GetResource() const { return m_pResource; }
			bool IsBound() const { return m_bBound; }
			CBaseObject* GetSource() const { return m_pSource; }
			// A bound handler runs only for its own object, and never once that object is gone.
			bool Matches(CBaseObject* pSource) const { return !m_bBound || (pSource && m_pSource == pSource); }

		private:
			friend class CEventType;

			CEventHandlers* m_pOwner;
			Weak<CBaseObject> m_pSource;
			bool m_bBound;
			CResource* m_pResource;  // compared only, never followed
			bool m_bRemoved = false; // set on removal, so a trigger in progress skips it
		};

		// A handler that calls a script function with the event object and the trigger's arguments.
		class CScriptEventHandler : public CEventHandler
		{
		public:
			CScriptEventHandler(CEventHandlers* pOwner, CBaseObject* pSource, CResource* pResource, CFunction* pFunction);

			void Execute(CEvent* pEvent, const char* name, const CArgumentArray& arguments) override;
			CFunction* GetFunction() const { return m_pFunction; }

		private:
			Strong<CFunction> m_pFunction;
		};

		// One declared event and its handlers, in the order they were added.
		class CEventType
		{
		public:
			// Any number of arguments is accepted.
			static constexpr int32_t kAnyArgumentCount = -1;
			// The event has no source argument: handlers cannot be bound to it.
			static constexpr int32_t kNoSource = -1;

			CEventType(CEventHandlers* pOwner, uint32_t key, const char* name, const char* description,
				int32_t requiredArguments, bool cancellable);
			CEventType(const CEventType&) = delete;
			CEventType& operator=(const CEventType&) = delete;

			// Triggers with a plain event; true when at least one handler ran.
			bool Trigger(const CArgumentArray& arguments);
			// Triggers with a cancellable event; prevented receives whether a handler called
			// preventDefault.
			bool Trigger(const CArgumentArray& arguments, bool& prevented);
			bool TriggerWithEvent(CEvent* pEvent, const CArgumentArray& arguments);

			// Appends a handler; the event type owns it from here on.
			void AddHandler(Strong<CEventHandler> pHandler);
			// Removes the handlers the resource added, or every handler for a null resource.
			size_t RemoveHandlers(CResource* pResource);
			// Removes the handlers bound to the object (only those the resource added, when one
			// is given); 0 for a null object.
			size_t RemoveHandlersWithSource(CBaseObject* pSource, CResource* pResource);

			CEventHandlers* GetOwner() const { return m_pOwner; }
			uint32_t GetKey() const { return m_uiKey; }
			const std::string& GetName() const { return m_Name; }
			const std::string& GetDescription() const { return m_Description; }
			int32_t GetRequiredArguments() const { return m_iRequiredArguments; }
			bool IsCancellable() const { return m_bCancellable; }
			void SetCancellable(bool cancellable) { m_bCancellable = cancellable; }
			int32_t GetSourceIndex() const { return m_iSourceIndex; }
			void SetSourceIndex(int32_t index) { m_iSourceIndex = index; }
			bool IsBindable() const { return m_iSourceIndex != kNoSource; }
			size_t GetHandlerCount() const { return m_Handlers.size(); }

		private:
			// The object at the source index of the arguments, or null.
			CBaseObject* GetSource(const CArgumentArray& arguments) const;
			template<class Predicate>
			size_t RemoveIf(Predicate&& remove);

			CEventHandlers* m_pOwner;
			std::vector<Strong<CEventHandler>> m_Handlers;
			uint32_t m_uiKey;
			std::string m_Name;
			std::string m_Description;
			int32_t m_iRequiredArguments;
			bool m_bCancellable;
			int32_t m_iSourceIndex = kNoSource;
		};

		// The event registry: event types by the CRC-32 of their lower-cased names, so names
		// are case-insensitive and only keys are ever compared.
		class CEventHandlers
		{
		public:
			CEventHandlers() = default;
			~CEventHandlers();
			CEventHandlers(const CEventHandlers&) = delete;
			CEventHandlers& operator=(const CEventHandlers&) = delete;

			static uint32_t GetEventKey(const char* name);

			// A new event type; null, leaving the existing one as it is, when the name's key is
			// taken. description may be null.
			CEventType* CreateEventType(const char* name, const char* description, int32_t requiredArguments,
				bool cancellable);
			CEventType* FindEventType(const char* name) const;
			CEventType* FindEventType(uint32_t key) const;
			const std::unordered_map<uint32_t, std::unique_ptr<CEventType>>& GetEventTypes() const { return m_Types; }

			// On every event type: what a stopping resource added, and what was bound to an
			// object that goes away.
			size_t RemoveHandlers(CResource* pResource);
			size_t RemoveHandlersWithSource(CBaseObject* pSource, CResource* pResource);

			// addEvent, addEventHandler, removeEventHandler, bindEventHandler,
			// unbindEventHandler, triggerEvent and the "Event" and "CancellableEvent" classes.
			void RegisterFunctions(CScripting* pScripting);
			ReflectedClass* GetEventClass() const { return m_pEventClass; }
			ReflectedClass* GetCancellableEventClass() const { return m_pCancellableEventClass; }

		private:
			std::unordered_map<uint32_t, std::unique_ptr<CEventType>> m_Types;
			ReflectedClass* m_pEventClass = nullptr;
			ReflectedClass* m_pCancellableEventClass = nullptr;
		};
	}
}
