/*
 * Implements the runtime function objects: prototypes with their line lookup, script closures that
 * keep their outer pointers and default values in the same allocation, and native closures. Create
 * sizes a CClosure's block from the prototype's outer and default counts, the constructor carves
 * both arrays from the bytes after the object, and Destroy frees the block with the same size.
 * Traverse reports each held reference to the collector and Clear drops them so that cycles can be
 * freed.
 */
#include "Function.h"

#include "Class.h"

namespace Squirrel
{
	CFunctionProto::CFunctionProto(CSharedState* pShared)
		: CCollectable(pShared), m_code(&pShared->Memory()), m_literals(&pShared->Memory()),
		  m_functions(&pShared->Memory()), m_locals(&pShared->Memory()), m_outers(&pShared->Memory()),
		  m_lines(&pShared->Memory())
	{
	}

	int CFunctionProto::LineOf(const SInstruction* pInstruction) const
	{
		if (m_lines.Empty())
			return 0;
		// The pc is the instruction's offset from the start of the code.
		uint32_t pc = uint32_t(pInstruction - m_code.Data());
		// The last line entry at or before the instruction.
		size_t low = 0, high = m_lines.Size();
		// The search keeps m_lines[low].pc <= pc and stops when the range has one entry. With
		// entries at pc 0, 3 and 7 and pc 5: middle 1 (3 <= 5) sets low to 1, then middle 2 (7 >
		// 5) sets high to 2, and entry 1's line is returned.
		while (high - low > 1)
		{
			size_t middle = (low + high) / 2;
			if (m_lines[middle].pc <= pc)
				low = middle;
			else
				high = middle;
		}
		return m_lines[low].line;
	}

	void CFunctionProto::Traverse(CCollector& collector)
	{
		for (const CValue& v : m_literals)
			collector.Visit(v);
		for (const CValue& v : m_functions)
			collector.Visit(v);
	}

	void CFunctionProto::Clear()
	{
		// Only the collectable values are released; the code and debug tables stay.
		m_literals.Release();
		m_functions.Release();
	}

	size_t CClosure::SizeFor(const CFunctionProto* pProto)
	{
		// With 2 outers and 1 default the block is sizeof(CClosure), then two COuter pointers,
		// then one CValue.
		return sizeof(CClosure) + pProto->m_outers.Size() * sizeof(COuter*) + pProto->m_nDefaults * sizeof(CValue);
	}

	CClosure::CClosure(CSharedState* pShared, CFunctionProto* pProto) : CCollectable(pShared), m_pProto(pProto)
	{
		// The closure holds a reference to its prototype until its destructor releases it.
		AddRefObject(pProto);
		// The outer array starts right after the object and the defaults right after the outers,
		// all inside the block Create allocated.
		m_ppOuters = reinterpret_cast<COuter**>(this + 1);
		m_pDefaults = reinterpret_cast<CValue*>(m_ppOuters + pProto->m_outers.Size());
		for (size_t i = 0; i < pProto->m_outers.Size(); ++i)
			m_ppOuters[i] = nullptr;
		for (int i = 0; i < pProto->m_nDefaults; ++i)
			new (m_pDefaults + i) CValue();
	}

	CClosure::~CClosure()
	{
		for (int i = 0; i < m_pProto->m_nDefaults; ++i)
			m_pDefaults[i].~CValue();
		for (size_t i = 0; i < m_pProto->m_outers.Size(); ++i)
		{
			if (m_ppOuters[i])
				ReleaseObject(m_ppOuters[i]);
		}
		ReleaseObject(m_pProto);
	}

	Ref<CClosure> CClosure::Create(CSharedState* pShared, CFunctionProto* pProto)
	{
		void* pBlock = pShared->Memory().Allocate(SizeFor(pProto));
		return Ref<CClosure>(new (pBlock) CClosure(pShared, pProto));
	}

	Ref<CClosure> CClosure::Clone() const
	{
		// The clone shares the same COuter objects, with their counts raised, so both closures see
		// one captured variable; defaults, environment, root and base are assigned across.
		Ref<CClosure> pClone(Create(m_pShared, m_pProto));
		for (size_t i = 0; i < m_pProto->m_outers.Size(); ++i)
		{
			pClone->m_ppOuters[i] = m_ppOuters[i];
			if (m_ppOuters[i])
				AddRefObject(m_ppOuters[i]);
		}
		for (int i = 0; i < m_pProto->m_nDefaults; ++i)
			pClone->m_pDefaults[i] = m_pDefaults[i];
		pClone->m_env = m_env;
		pClone->m_root = m_root;
		pClone->m_base = m_base;
		return pClone;
	}

	void CClosure::Traverse(CCollector& collector)
	{
		collector.Visit(m_pProto);
		for (size_t i = 0; i < m_pProto->m_outers.Size(); ++i)
			collector.Visit(m_ppOuters[i]);
		for (int i = 0; i < m_pProto->m_nDefaults; ++i)
			collector.Visit(m_pDefaults[i]);
		collector.Visit(m_base.Get());
	}

	void CClosure::Clear()
	{
		for (size_t i = 0; i < m_pProto->m_outers.Size(); ++i)
		{
			// Each slot is nulled as it is released, so the destructor does not release it a
			// second time.
			if (COuter* pOuter = std::exchange(m_ppOuters[i], nullptr))
				ReleaseObject(pOuter);
		}
		for (int i = 0; i < m_pProto->m_nDefaults; ++i)
			m_pDefaults[i].SetNull();
		m_base.Reset();
	}

	void CClosure::Destroy()
	{
		CSharedState* pShared = m_pShared;
		// The size is read before the destructor runs, because it needs the prototype the
		// destructor releases.
		size_t size = SizeFor(m_pProto);
		this->~CClosure();
		pShared->Memory().Free(this, size);
	}

	CNativeClosure::CNativeClosure(CSharedState* pShared, SQFUNCTION function)
		: CCollectable(pShared), m_function(function), m_outers(&pShared->Memory()), m_typeChecks(&pShared->Memory())
	{
	}

	Ref<CNativeClosure> CNativeClosure::Create(CSharedState* pShared, SQFUNCTION function, size_t outers)
	{
		Ref<CNativeClosure> pClosure(pShared->New<CNativeClosure>(function));
		pClosure->m_outers.Resize(outers);
		return pClosure;
	}

	Ref<CNativeClosure> CNativeClosure::Clone() const
	{
		// The clone starts with no free variables, and each one is pushed as a copy of the
		// original's.
		Ref<CNativeClosure> pClone(Create(m_pShared, m_function, 0));
		for (const CValue& v : m_outers)
			pClone->m_outers.Push(v);
		pClone->m_nParamsCheck = m_nParamsCheck;
		for (uint32_t check : m_typeChecks)
			pClone->m_typeChecks.Push(check);
		pClone->m_name = m_name;
		pClone->m_env = m_env;
		return pClone;
	}

	void CNativeClosure::Traverse(CCollector& collector)
	{
		for (const CValue& v : m_outers)
			collector.Visit(v);
	}

	void CNativeClosure::Clear()
	{
		m_outers.Release();
	}
}
