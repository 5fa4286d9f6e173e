#pragma once

#include "Function.h"

namespace Squirrel
{
	// A try block of a frame: where its catch starts and which register gets the exception.
	struct STrap
	{
		size_t frame;
		const SInstruction* pHandler;
		uint32_t reg;
	};

	// The suspended frame of a generator function: its registers, try blocks, captured
	// locals and where it stopped. Resuming copies the frame back onto the resumer's stack.
	class CGenerator : public CCollectable
	{
	public:
		static constexpr SQObjectType kType = OT_GENERATOR;

		enum EState
		{
			kSuspended,
			kRunning,
			kDead
		};

		CGenerator(CSharedState* pShared, CClosure* pClosure)
			: CCollectable(pShared), m_closure(pClosure), m_registers(&pShared->Memory()), m_traps(&pShared->Memory())
		{
			m_pc = pClosure->Proto()->m_code.Data();
		}
		~CGenerator() override { ReleaseOuters(); }
		SQObjectType Type() const override { return kType; }

		CClosure* Closure() const { return m_closure.Closure(); }

		void Kill()
		{
			m_state = kDead;
			// Closed first: an open outer still points into the registers.
			ReleaseOuters();
			m_registers.Release();
			m_traps.Release();
		}

		void Traverse(CCollector& collector) override
		{
			collector.Visit(m_closure);
			for (const CValue& v : m_registers)
				collector.Visit(v);
			for (COuter* p = m_pOpenOuters; p; p = p->m_pNextOpen)
				collector.Visit(p);
		}
		void Clear() override
		{
			Kill();
			m_closure.SetNull();
		}
		void Destroy() override { m_pShared->Delete(this); }

		CValue m_closure;
		CVector<CValue> m_registers;
		// Try blocks of the suspended frame; frame fields are meaningless while saved.
		CVector<STrap> m_traps;
		const SInstruction* m_pc;
		// Outer variables still open on the saved registers (counted, as on a stack).
		COuter* m_pOpenOuters = nullptr;
		EState m_state = kSuspended;

	private:
		void ReleaseOuters()
		{
			while (COuter* p = m_pOpenOuters)
			{
				m_pOpenOuters = p->m_pNextOpen;
				p->m_pNextOpen = nullptr;
				p->Close();
				ReleaseObject(p);
			}
		}
	};
}
