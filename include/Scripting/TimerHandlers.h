#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/Argument.h"
#include "Engine/VantorReference.h"

namespace Vantor3D
{
	class CFunction;
	class CResource;
	class CScripting;
	class ReflectedClass;

	namespace TimerHandlers
	{
		class CTimerHandlers;

		// A script function scheduled by setTimeout, setInterval or setImmediate.
		class CScriptTimer : public CBaseObject
		{
		public:
			// Not in the table.
			static constexpr int32_t kNoSlot = -1;
			// Remaining firings of a timer that repeats until it is cleared.
			static constexpr int32_t kUnlimited = 0;

			CScriptTimer(CTimerHandlers* pOwner, CResource* pResource, CFunction* pFunction, double interval,
				int32_t firings);

			CResource* GetResource() const { return m_pResource; }
			int32_t GetSlot() const { return m_iSlot; }
			double GetInterval() const { return m_fInterval; }
			int32_t GetRemainingFirings() const { return m_iRemainingFirings; }
			// The values handed to the function at every firing.
			CArgumentArray& GetArguments() { return m_Arguments; }

		private:
			friend class CTimerHandlers;

			CTimerHandlers* m_pOwner;
			CResource* m_pResource; // compared only, never followed
			int32_t m_iSlot = kNoSlot;
			double m_fInterval;      // seconds
			double m_fElapsed = 0.0; // seconds since the last firing
			int32_t m_iRemainingFirings;
			CArgumentArray m_Arguments;
			Strong<CFunction> m_pFunction;
		};

		// The timer registry: a fixed table of slots walked once per frame.
		class CTimerHandlers
		{
		public:
			// A hard cap on simultaneous timers for the whole server: the table is a fixed
			// array so that the per-frame walk never allocates.
			static constexpr size_t kDefaultSlotCount = 4096;

			explicit CTimerHandlers(size_t slotCount = kDefaultSlotCount);
			~CTimerHandlers();
			CTimerHandlers(const CTimerHandlers&) = delete;
			CTimerHandlers& operator=(const CTimerHandlers&) = delete;

			// A new timer in the lowest free slot; null when every slot is in use.
			Strong<CScriptTimer> CreateTimer(CResource* pResource, CFunction* pFunction, double interval, int32_t firings);
			// Advances every timer by the frame's elapsed seconds and fires those that are due.
			void Process(double elapsed);
			// False when the timer was not in the table.
			bool RemoveTimer(CScriptTimer* pTimer);
			// Removes the timers the resource created.
			size_t RemoveTimers(CResource* pResource);
			void RemoveTimers();
			size_t GetTimerCount() const { return m_TimerCount; }

			// setTimeout, setInterval, setImmediate, their clearing natives and the "Timer" class.
			void RegisterFunctions(CScripting* pScripting);
			ReflectedClass* GetTimerClass() const { return m_pTimerClass; }

		private:
			// The table's reference to each timer; null marks a free slot.
			std::vector<Strong<CScriptTimer>> m_Slots;
			size_t m_TimerCount = 0;
			ReflectedClass* m_pTimerClass = nullptr;
		};
	}
}
