/*
 * Builds one function's prototype while it is compiled: instructions with a line table, a literal
 * pool without duplicates, registers, local variables with their live pc ranges, and outer
 * variables found through the enclosing function states. Registers are handed out like a stack
 * from m_free, with locals at the bottom and temporaries above them, so a temporary can only be
 * released from the top. A scope is closed by a count of locals: CloseScope ends their pc ranges,
 * emits a close when an inner function captured any of them, and drops m_free back to the scope's
 * first register. FindOuter walks the parent chain and marks the parent locals it captures.
 */
#include "FuncState.h"

namespace Squirrel
{
	CFuncState::CFuncState(CSharedState* pShared, CFuncState* pParent, CLexer& lexer)
		: m_pShared(pShared), m_pParent(pParent), m_lexer(lexer), m_proto(pShared->New<CFunctionProto>()),
		  m_literalIndexes(CTable::Create(pShared))
	{
		m_proto->m_bLineEvents = pShared->m_bDebugInfo;
		// One captured flag per register, sized beyond kMaximumRegisters so that every register
		// NewReg can hand out has a flag.
		m_captured.assign(kMaximumRegisters + 8, false);
	}

	int CFuncState::Emit(int op, int a, int b, int c, int d)
	{
		CFunctionProto* pProto = m_proto.Get();
		uint32_t pc = uint32_t(pProto->m_code.Size());
		if (pProto->m_lines.Empty() || pProto->m_lines.Back().line != int32_t(m_line))
			pProto->m_lines.Push(SLineInfo{pc, int32_t(m_line)});
		// Operands a, b and c are cut to 8 bits; d keeps 32 signed bits, which PatchJump uses for
		// relative jump offsets.
		pProto->m_code.Push(SInstruction{uint8_t(op), uint8_t(a), uint8_t(b), uint8_t(c), int32_t(d)});
		return int(pc);
	}

	int CFuncState::Literal(const SQObject& value)
	{
		// The table maps each literal value to its index, so a value used twice shares one slot in
		// m_literals.
		if (CValue* pIndex = m_literalIndexes->Find(value))
			return int(pIndex->Integer());
		int index = int(m_proto->m_literals.Size());
		if (index >= (1 << 30))
			m_lexer.Error("too many literals");
		// The literal and its index entry are added together, so the table and m_literals stay in
		// step.
		m_proto->m_literals.Push(CValue(value));
		m_literalIndexes->NewSlot(value, CValue::Integer(index));
		return index;
	}

	int CFuncState::StringLiteral(const std::string& text)
	{
		CValue s(m_pShared->String(text));
		return Literal(s);
	}

	int CFuncState::NewReg()
	{
		if (m_free >= kMaximumRegisters)
			m_lexer.Error("too many local variables");
		int reg = m_free++;
		// A reused register starts uncaptured; a flag left over from an earlier scope would make
		// CloseScope emit a close that is not needed.
		m_captured[size_t(reg)] = false;
		// m_nStackSize keeps the highest register count ever in use, which is the size the
		// prototype's frame needs.
		if (m_free > m_proto->m_nStackSize)
			m_proto->m_nStackSize = m_free;
		return reg;
	}

	void CFuncState::FreeReg(int reg)
	{
		// Only the topmost register, and only one above the locals, is released; a negative reg
		// from an unused operand, a local, or a register under another temporary stays taken.
		if (reg >= 0 && reg == m_free - 1 && IsTemp(reg))
			--m_free;
	}

	void CFuncState::FreeTemps(const SExpr& e)
	{
		int first = -1, second = -1;
		switch (e.kind)
		{
			case SExpr::kReg: first = e.reg; break;
			case SExpr::kSlot:
				first = e.reg;
				second = e.key;
				break;
			case SExpr::kSlotK: first = e.reg; break;
			case SExpr::kCompare:
				first = e.reg;
				// With a constant operand, key holds no register, so only reg is released.
				if (!e.bConstantOperand)
					second = e.key;
				break;
			default: return;
		}
		// Highest first, so that both come off the top.
		if (second > first)
		{
			FreeReg(second);
			FreeReg(first);
		}
		else
		{
			FreeReg(first);
			FreeReg(second);
		}
	}

	int CFuncState::DeclareLocal(const std::string& name)
	{
		int reg = NewReg();
		return DeclareLocal(name, reg);
	}

	int CFuncState::DeclareLocal(const std::string& name, int reg)
	{
		// An explicit register at or above the free top raises m_free past it: reg 5 with m_free 3
		// makes m_free 6, and the stack size grows to match.
		if (reg >= m_free)
		{
			m_free = reg + 1;
			if (m_free > m_proto->m_nStackSize)
				m_proto->m_nStackSize = m_free;
		}
		CValue nameValue(m_pShared->String(name));
		// The end pc stays at UINT32_MAX until CloseScope sets it.
		m_proto->m_locals.Push(SLocalVarInfo{nameValue, uint32_t(Here()), UINT32_MAX, uint32_t(reg)});
		// info points at the debug record just pushed, so CloseScope can write its end pc.
		m_locals.push_back(SLocal{nameValue, reg, m_proto->m_locals.Size() - 1});
		m_captured[size_t(reg)] = false;
		return reg;
	}

	int CFuncState::FindLocal(const std::string& name) const
	{
		// The search runs newest first, so an inner local shadows an outer one with the same name.
		for (size_t i = m_locals.size(); i-- > 0;)
		{
			if (m_locals[i].name.String()->View() == name)
				return m_locals[i].reg;
		}
		return -1;
	}

	void CFuncState::MarkCaptured(int reg)
	{
		m_captured[size_t(reg)] = true;
	}

	int CFuncState::FindOuter(const std::string& name)
	{
		CFunctionProto* pProto = m_proto.Get();
		for (size_t i = 0; i < pProto->m_outers.Size(); ++i)
		{
			if (pProto->m_outers[i].name.String()->View() == name)
				return int(i);
		}
		if (!m_pParent)
			return -1;
		// A name that is a parent local is marked captured there and recorded by register;
		// otherwise the parent's own outers are searched, which may add an outer to the parent too
		// and so chain down through every level.
		int reg = m_pParent->FindLocal(name);
		bool bFromLocal = reg >= 0;
		int index = reg;
		if (bFromLocal)
			m_pParent->MarkCaptured(reg);
		else
		{
			index = m_pParent->FindOuter(name);
			if (index < 0)
				return -1;
		}
		// At most 255 outers are allowed per function.
		if (pProto->m_outers.Size() >= 255)
			m_lexer.Error("too many outer variables");
		pProto->m_outers.Push(SOuterVarInfo{CValue(m_pShared->String(name)), bFromLocal, uint32_t(index)});
		return int(pProto->m_outers.Size() - 1);
	}

	bool CFuncState::HasCapturedFrom(size_t count) const
	{
		for (size_t i = count; i < m_locals.size(); ++i)
		{
			if (m_captured[size_t(m_locals[i].reg)])
				return true;
		}
		return false;
	}

	int CFuncState::FirstRegisterOf(size_t count) const
	{
		// When no local was declared at or after count, the next free register is where that scope
		// would begin.
		return count < m_locals.size() ? m_locals[count].reg : m_free;
	}

	void CFuncState::CloseScope(size_t count)
	{
		// No locals were declared since count, so nothing needs closing.
		if (count >= m_locals.size())
			return;
		int first = m_locals[count].reg;
		if (HasCapturedFrom(count))
			Emit(OP_CLOSE, first);
		uint32_t end = uint32_t(Here());
		while (m_locals.size() > count)
		{
			m_proto->m_locals[m_locals.back().info].endPc = end;
			m_locals.pop_back();
		}
		// Resetting m_free to the scope's first register also releases any temporaries above its
		// locals.
		m_free = first;
	}
}
