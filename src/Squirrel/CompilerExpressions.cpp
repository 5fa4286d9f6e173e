/*
 * Recursive-descent expression compiler in which each precedence level calls the next tighter one.
 * Each level returns an SExpr that says where a value lives (constant, local, outer, temporary
 * register, slot, environment or root name, or a pending comparison) instead of loading it at
 * once. This lets callers choose to read it, store into it, call it or delete it. Values are
 * loaded through ToAnyReg, ToNextReg and LoadInto, and after each operator temporaries are
 * released with FreeTemps or FreeTo, so the register stack only holds live values. Assignment,
 * compound assignment and ++/-- turn a location back into a store through StoreTo. Unary minus on
 * numeric literals and member access on constant tables are folded at compile time.
 */
#include "Compiler.h"

#include "Thread.h"

namespace Squirrel
{
	namespace
	{
		// Matches the five compound assignment tokens that ArithmeticOfAssign maps to arithmetic
		// opcodes.
		bool IsArithmeticAssign(int token)
		{
			return token == TK_PLUSEQ || token == TK_MINUSEQ || token == TK_MULEQ || token == TK_DIVEQ || token == TK_MODEQ;
		}

		int ArithmeticOfAssign(int token)
		{
			switch (token)
			{
				case TK_PLUSEQ: return OP_ADD;
				case TK_MINUSEQ: return OP_SUB;
				case TK_MULEQ: return OP_MUL;
				case TK_DIVEQ: return OP_DIV;
				// Only TK_MODEQ should reach the default, because callers filter with
				// IsArithmeticAssign first.
				default: return OP_MOD;
			}
		}
	}

	// Nothing is emitted here; the value is loaded only if a caller needs it in a register.
	SExpr CCompiler::Constant(const CValue& value)
	{
		SExpr e;
		e.kind = SExpr::kConstant;
		e.constant = value;
		return e;
	}

	// Comma operator: each left operand is discarded and the last one is the result. For example,
	// (f(), b) runs f() for its effect and yields b.
	SExpr CCompiler::Expression()
	{
		SExpr e = AssignExpression();
		while (m_lexer.Token() == ',')
		{
			Lex();
			Discard(e);
			e = AssignExpression();
		}
		return e;
	}

	// Only kinds that name a storage location can be assigned; kReg, kConstant and kCompare are
	// plain values.
	bool CCompiler::IsLValue(const SExpr& e) const
	{
		switch (e.kind)
		{
			case SExpr::kLocal:
			case SExpr::kOuter:
			case SExpr::kSlot:
			case SExpr::kSlotK:
			case SExpr::kEnv:
			case SExpr::kRoot: return true;
			default: return false;
		}
	}

	SExpr CCompiler::AssignExpression()
	{
		// Chains of assignments and of ?: recurse through here.
		SNestingGuard guard(*this);
		// Assignment is right-associative because the value side recurses into AssignExpression.
		// For example, a = b = 1 stores into b, then into a.
		SExpr e = Ternary();
		int token = m_lexer.Token();
		if (token == '=' || token == TK_NEWSLOT || IsArithmeticAssign(token))
			return Assign(std::move(e), token);
		return e;
	}

	void CCompiler::StoreTo(const SExpr& target, int valueReg)
	{
		switch (target.kind)
		{
			case SExpr::kLocal:
				// Avoids a self-move when the value was already compiled into the local.
				if (target.reg != valueReg)
					m_pFs->Emit(OP_MOVE, target.reg, valueReg);
				break;
			case SExpr::kOuter: m_pFs->Emit(OP_SETOUTER, target.index, valueReg); break;
			case SExpr::kSlot: m_pFs->Emit(OP_SET, target.reg, target.key, valueReg); break;
			case SExpr::kSlotK: m_pFs->Emit(OP_SETK, target.reg, 0, valueReg, target.literal); break;
			case SExpr::kEnv: m_pFs->Emit(OP_SETENV, valueReg, 0, 0, target.literal); break;
			case SExpr::kRoot: m_pFs->Emit(OP_SETROOT, valueReg, 0, 0, target.literal); break;
			default: Error("can't assign expression");
		}
	}

	SExpr CCompiler::Assign(SExpr target, int token)
	{
		// For '<-' the location check is deferred until the value has been parsed (see below).
		if (token != TK_NEWSLOT && !IsLValue(target))
			Error("can't assign expression");
		Lex();
		if (token == '=')
		{
			SExpr value = AssignExpression();
			// The value is compiled straight into the local's register, so no temporary or move is
			// needed. Returning the local lets chains reuse it.
			if (target.kind == SExpr::kLocal)
			{
				LoadInto(value, target.reg);
				return target;
			}
			int reg = ToAnyReg(value);
			StoreTo(target, reg);
			SExpr result;
			// The result is tagged kReg only when reg is a temporary, so callers free it only
			// then.
			result.kind = m_pFs->IsTemp(reg) ? SExpr::kReg : SExpr::kLocal;
			result.reg = reg;
			return result;
		}
		if (token == TK_NEWSLOT)
		{
			SExpr value = AssignExpression();
			// Checked once the value is parsed, where the reference reports it.
			if (target.kind != SExpr::kSlot && target.kind != SExpr::kSlotK && target.kind != SExpr::kEnv &&
				target.kind != SExpr::kRoot)
				Error(IsLValue(target) ? "can't 'create' a local slot" : "can't assign expression");
			int reg = ToAnyReg(value);
			switch (target.kind)
			{
				case SExpr::kSlot: m_pFs->Emit(OP_NEWSLOT, target.reg, target.key, reg); break;
				case SExpr::kSlotK: m_pFs->Emit(OP_NEWSLOTK, target.reg, 0, reg, target.literal); break;
				case SExpr::kEnv: m_pFs->Emit(OP_NEWSLOTENV, reg, 0, 0, target.literal); break;
				default: m_pFs->Emit(OP_NEWSLOTROOT, reg, 0, 0, target.literal); break;
			}
			SExpr result;
			result.kind = m_pFs->IsTemp(reg) ? SExpr::kReg : SExpr::kLocal;
			result.reg = reg;
			return result;
		}
		int op = ArithmeticOfAssign(token);
		// For a local, the result is computed from the local and written back into its own
		// register.
		if (target.kind == SExpr::kLocal)
		{
			SExpr value = AssignExpression();
			SExpr left;
			left.kind = SExpr::kLocal;
			left.reg = target.reg;
			SExpr result = Arithmetic(op, left, std::move(value));
			LoadInto(result, target.reg);
			return target;
		}
		// Non-local case: the current value is read into a fresh register, combined, then stored
		// back. For example, t.x += 2 loads t.x into r, emits ADDK into r, then SETK stores r. The
		// object and key registers lie below r and stay live for the store.
		int reg = m_pFs->NewReg();
		SExpr current = target;
		LoadInto(current, reg);
		m_pFs->FreeTo(reg + 1);
		SExpr value = AssignExpression();
		SExpr left;
		left.kind = SExpr::kReg;
		left.reg = reg;
		SExpr result = Arithmetic(op, left, std::move(value));
		LoadInto(result, reg);
		StoreTo(target, reg);
		return SExpr::Reg(reg);
	}

	SExpr CCompiler::Ternary()
	{
		SExpr condition = LogicalOr();
		if (m_lexer.Token() != '?')
			return condition;
		Lex();
		// A negative return means no jump was emitted, so there is nothing to patch.
		int jumpFalse = JumpIfFalse(condition);
		// Both branches load into this one register, so the result has the same home either way.
		int reg = m_pFs->FreeRegister();
		SExpr whenTrue = AssignExpression();
		LoadInto(whenTrue, reg);
		int jumpEnd = m_pFs->Emit(OP_JMP);
		Expect(':');
		if (jumpFalse >= 0)
			m_pFs->PatchJumpHere(jumpFalse);
		// Releases the true-branch registers so the false branch is built from the same register.
		m_pFs->FreeTo(reg);
		SExpr whenFalse = AssignExpression();
		LoadInto(whenFalse, reg);
		m_pFs->PatchJumpHere(jumpEnd);
		return SExpr::Reg(reg);
	}

	SExpr CCompiler::LogicalOr()
	{
		SExpr e = LogicalAnd();
		while (m_lexer.Token() == TK_OR)
		{
			Lex();
			// Short-circuit: the left value sits in reg, and OP_JNZ skips the right side when it
			// is true; otherwise the right side overwrites reg. For example, a || b yields a when
			// a is truthy.
			int reg = ToNextReg(e);
			int jump = m_pFs->Emit(OP_JNZ, reg);
			m_pFs->FreeTo(reg);
			SExpr right = LogicalAnd();
			LoadInto(right, reg);
			m_pFs->PatchJumpHere(jump);
			e = SExpr::Reg(reg);
		}
		return e;
	}

	SExpr CCompiler::LogicalAnd()
	{
		SExpr e = BitOr();
		for (;;)
		{
			if (m_lexer.Token() == TK_AND)
			{
				Lex();
				int reg = ToNextReg(e);
				// OP_JZ skips the right side when the left value is false, leaving that value as
				// the result.
				int jump = m_pFs->Emit(OP_JZ, reg);
				m_pFs->FreeTo(reg);
				SExpr right = BitOr();
				LoadInto(right, reg);
				m_pFs->PatchJumpHere(jump);
				e = SExpr::Reg(reg);
			}
			else if (m_lexer.Token() == TK_IN)
			{
				Lex();
				int left = ToAnyReg(e);
				SExpr right = BitOr();
				int rightReg = ToAnyReg(right);
				// Both temporaries are freed before the result is allocated, so the result may
				// reuse the left register. For example, left in r3 and right in r4 give OP_IN r3,
				// r3, r4.
				m_pFs->FreeTemps(right);
				m_pFs->FreeTemps(e);
				int reg = m_pFs->NewReg();
				m_pFs->Emit(OP_IN, reg, left, rightReg);
				e = SExpr::Reg(reg);
			}
			else
				return e;
		}
	}

	SExpr CCompiler::Arithmetic(int op, SExpr left, SExpr right)
	{
		int leftReg = ToAnyReg(left);
		// A numeric constant right operand becomes a literal-table operand. The K opcode is found
		// by offset, so OP_ADDK onward must follow the order of OP_ADD..OP_MOD. For example, x * 2
		// emits OP_MULK with literal 2.
		if (op >= OP_ADD && op <= OP_MOD && right.kind == SExpr::kConstant && right.constant.IsNumeric())
		{
			int literal = m_pFs->Literal(right.constant);
			m_pFs->FreeTemps(left);
			int reg = m_pFs->NewReg();
			m_pFs->Emit(op - OP_ADD + OP_ADDK, reg, leftReg, 0, literal);
			return SExpr::Reg(reg);
		}
		int rightReg = ToAnyReg(right);
		m_pFs->FreeTemps(right);
		m_pFs->FreeTemps(left);
		int reg = m_pFs->NewReg();
		m_pFs->Emit(op, reg, leftReg, rightReg);
		return SExpr::Reg(reg);
	}

	// Shared left-associative loop for one precedence level, where operators maps tokens to
	// opcodes. For example, a - b - c compiles as (a - b) - c.
	SExpr CCompiler::BinaryLevel(SExpr (CCompiler::*next)(), std::initializer_list<std::pair<int, int>> operators)
	{
		SExpr e = (this->*next)();
		for (;;)
		{
			int op = -1;
			for (const auto& [token, opcode] : operators)
			{
				if (token == m_lexer.Token())
					op = opcode;
			}
			if (op < 0)
				return e;
			Lex();
			// Loading the left side first emits its code before any code for the right operand.
			ToAnyReg(e);
			e = Arithmetic(op, std::move(e), (this->*next)());
		}
	}

	SExpr CCompiler::BitOr()
	{
		return BinaryLevel(&CCompiler::BitXor, {{'|', OP_BOR}});
	}

	SExpr CCompiler::BitXor()
	{
		return BinaryLevel(&CCompiler::BitAnd, {{'^', OP_BXOR}});
	}

	SExpr CCompiler::BitAnd()
	{
		return BinaryLevel(&CCompiler::Equality, {{'&', OP_BAND}});
	}

	SExpr CCompiler::Equality()
	{
		SExpr e = Relational();
		for (;;)
		{
			int token = m_lexer.Token();
			if (token != TK_EQ && token != TK_NE && token != TK_3WAYSCMP)
				return e;
			Lex();
			int left = ToAnyReg(e);
			SExpr right = Relational();
			// '<=>' yields a value. '==' and '!=' yield a kCompare that is loaded or jumped on
			// later.
			if (token == TK_3WAYSCMP)
			{
				e = Arithmetic(OP_CMP3, std::move(e), std::move(right));
				continue;
			}
			SExpr compare;
			compare.kind = SExpr::kCompare;
			compare.op = token == TK_EQ ? OP_EQ : OP_NE;
			compare.reg = left;
			// Null and bool constants stay in registers; other constants become literal operands.
			if (right.kind == SExpr::kConstant && right.constant.type != OT_NULL && right.constant.type != OT_BOOL)
			{
				compare.bConstantOperand = true;
				compare.literal = m_pFs->Literal(right.constant);
			}
			else
				compare.key = ToAnyReg(right);
			e = compare;
		}
	}

	SExpr CCompiler::Relational()
	{
		SExpr e = Shift();
		for (;;)
		{
			int token = m_lexer.Token();
			int op;
			switch (token)
			{
				case '<': op = OP_LT; break;
				case TK_LE: op = OP_LE; break;
				case '>': op = OP_GT; break;
				case TK_GE: op = OP_GE; break;
				case TK_INSTANCEOF: op = OP_INSTANCEOF; break;
				default: return e;
			}
			Lex();
			int left = ToAnyReg(e);
			SExpr right = Shift();
			if (op == OP_INSTANCEOF)
			{
				// instanceof yields a value, not a kCompare.
				e = Arithmetic(OP_INSTANCEOF, std::move(e), std::move(right));
				continue;
			}
			SExpr compare;
			compare.kind = SExpr::kCompare;
			compare.op = op;
			compare.reg = left;
			// Unlike equality, only numeric constants take the literal form here.
			if (right.kind == SExpr::kConstant && right.constant.IsNumeric())
			{
				compare.bConstantOperand = true;
				compare.literal = m_pFs->Literal(right.constant);
			}
			else
				compare.key = ToAnyReg(right);
			e = compare;
		}
	}

	SExpr CCompiler::Shift()
	{
		return BinaryLevel(&CCompiler::Additive, {{TK_SHIFTL, OP_SHL}, {TK_SHIFTR, OP_SHR}, {TK_USHIFTR, OP_USHR}});
	}

	SExpr CCompiler::Additive()
	{
		return BinaryLevel(&CCompiler::Multiplicative, {{'+', OP_ADD}, {'-', OP_SUB}});
	}

	SExpr CCompiler::Multiplicative()
	{
		return BinaryLevel(&CCompiler::Unary, {{'*', OP_MUL}, {'/', OP_DIV}, {'%', OP_MOD}});
	}

	SExpr CCompiler::Unary()
	{
		SNestingGuard guard(*this);
		int token = m_lexer.Token();
		int op;
		switch (token)
		{
			case '-':
			{
				Lex();
				SExpr e = Unary();
				// The negation is done in unsigned arithmetic, so the most negative integer wraps
				// instead of overflowing a signed value. For example, -5 becomes a constant and
				// emits nothing.
				if (e.kind == SExpr::kConstant && e.constant.type == OT_INTEGER)
					return Constant(CValue::Integer(SQInteger(0 - uint64_t(e.constant.Integer()))));
				if (e.kind == SExpr::kConstant && e.constant.type == OT_FLOAT)
					return Constant(CValue::Float(-e.constant.Float()));
				op = OP_NEG;
				int source = ToAnyReg(e);
				m_pFs->FreeTemps(e);
				int reg = m_pFs->NewReg();
				m_pFs->Emit(op, reg, source);
				return SExpr::Reg(reg);
			}
			// These operators share the generic load-and-emit path after the switch.
			case '~': op = OP_BNOT; break;
			case '!': op = OP_NOT; break;
			case TK_TYPEOF: op = OP_TYPEOF; break;
			case TK_CLONE: op = OP_CLONE; break;
			case TK_RESUME: op = OP_RESUME; break;
			case TK_DELETE: return Delete();
			case TK_PLUSPLUS:
			case TK_MINUSMINUS:
			{
				Lex();
				SExpr e = Unary();
				return IncDec(std::move(e), token == TK_PLUSPLUS ? 1 : -1, false);
			}
			default: return Postfix();
		}
		Lex();
		SExpr e = Unary();
		int source = ToAnyReg(e);
		m_pFs->FreeTemps(e);
		int reg = m_pFs->NewReg();
		m_pFs->Emit(op, reg, source);
		return SExpr::Reg(reg);
	}

	SExpr CCompiler::Delete()
	{
		Lex();
		SExpr e = Postfix();
		int objectReg, keyReg;
		switch (e.kind)
		{
			case SExpr::kLocal:
			case SExpr::kOuter: Error("cannot delete an (outer) local");
			case SExpr::kSlot:
				objectReg = e.reg;
				keyReg = e.key;
				break;
			case SExpr::kSlotK:
				objectReg = e.reg;
				keyReg = m_pFs->NewReg();
				m_pFs->Emit(OP_LOAD, keyReg, 0, 0, e.literal);
				break;
			case SExpr::kEnv:
				// An environment name is deleted from register 0, the current this.
				objectReg = 0;
				keyReg = m_pFs->NewReg();
				m_pFs->Emit(OP_LOAD, keyReg, 0, 0, e.literal);
				break;
			case SExpr::kRoot:
				objectReg = m_pFs->NewReg();
				m_pFs->Emit(OP_LOADROOT, objectReg);
				keyReg = m_pFs->NewReg();
				m_pFs->Emit(OP_LOAD, keyReg, 0, 0, e.literal);
				break;
			default: Error("can't delete an expression");
		}
		int reg = m_pFs->NewReg();
		m_pFs->Emit(OP_DELETE, reg, objectReg, keyReg);
		return SExpr::Reg(reg);
	}

	SExpr CCompiler::IncDec(SExpr e, int step, bool bPostfix)
	{
		if (!IsLValue(e))
			Error("can't '++' or '--' an expression");
		SExpr result;
		result.kind = SExpr::kReg;
		if (e.kind == SExpr::kLocal)
		{
			if (!bPostfix)
			{
				// step travels as a byte through int8_t, so -1 is encoded as 0xFF.
				m_pFs->Emit(OP_INC, e.reg, e.reg, uint8_t(int8_t(step)));
				// A prefix step on a local updates it in place, and the local itself is the
				// result.
				return e;
			}
			result.reg = m_pFs->NewReg();
			// A postfix step on a local copies the old value out first, and that copy is the
			// result.
			m_pFs->Emit(OP_MOVE, result.reg, e.reg);
			m_pFs->Emit(OP_INC, e.reg, e.reg, uint8_t(int8_t(step)));
			return result;
		}
		int reg = m_pFs->NewReg();
		SExpr current = e;
		LoadInto(current, reg);
		m_pFs->FreeTo(reg + 1);
		result.reg = reg;
		// Postfix increments into a second register and stores that, so reg keeps the old value as
		// the result. For example, t.n++ with t.n == 4 stores 5 and yields 4. Prefix increments
		// reg itself, so the result is the new value.
		if (bPostfix)
		{
			int updated = m_pFs->NewReg();
			m_pFs->Emit(OP_INC, updated, reg, uint8_t(int8_t(step)));
			StoreTo(e, updated);
			m_pFs->FreeReg(updated);
		}
		else
		{
			m_pFs->Emit(OP_INC, reg, reg, uint8_t(int8_t(step)));
			StoreTo(e, reg);
		}
		return result;
	}

	SExpr CCompiler::Postfix()
	{
		SExpr e = Suffixes(Primary());
		int token = m_lexer.Token();
		// '++' or '--' after a line break is not taken as postfix, so it begins the next
		// expression, as in 'a' followed by '++b' on the next line.
		if ((token == TK_PLUSPLUS || token == TK_MINUSMINUS) && !m_lexer.AfterLineBreak())
		{
			Lex();
			return IncDec(std::move(e), token == TK_PLUSPLUS ? 1 : -1, true);
		}
		return e;
	}

	// Lookup order is locals, then outer variables, then the constant table, then the environment.
	SExpr CCompiler::Identifier(const std::string& name)
	{
		SExpr e;
		int reg = m_pFs->FindLocal(name);
		if (reg >= 0)
		{
			e.kind = SExpr::kLocal;
			e.reg = reg;
			return e;
		}
		int outer = m_pFs->FindOuter(name);
		if (outer >= 0)
		{
			e.kind = SExpr::kOuter;
			e.index = outer;
			return e;
		}
		// Constants are resolved here, so they shadow globals of the same name.
		if (m_pShared->m_constTable.type == OT_TABLE)
		{
			CValue key(m_pShared->String(name));
			if (CValue* pValue = m_pShared->m_constTable.Table()->Find(key))
				return Constant(*pValue);
		}
		// Unresolved names compile to environment lookups by name and are never an error here.
		e.kind = SExpr::kEnv;
		e.literal = m_pFs->StringLiteral(name);
		return e;
	}

	SExpr CCompiler::Primary()
	{
		switch (m_lexer.Token())
		{
			case TK_INTEGER:
			{
				CValue value = CValue::Integer(m_lexer.IntegerValue());
				Lex();
				return Constant(value);
			}
			case TK_FLOAT:
			{
				CValue value = CValue::Float(m_lexer.FloatValue());
				Lex();
				return Constant(value);
			}
			case TK_STRING_LITERAL:
			{
				CValue value(m_pShared->String(m_lexer.Text()));
				Lex();
				return Constant(value);
			}
			case TK_NULL: Lex(); return Constant(CValue());
			case TK_TRUE:
			case TK_FALSE:
			{
				bool b = m_lexer.Token() == TK_TRUE;
				Lex();
				return Constant(CValue::Bool(b));
			}
			case TK___LINE__:
			{
				CValue value = CValue::Integer(m_lexer.TokenLine());
				Lex();
				return Constant(value);
			}
			case TK___FILE__: Lex(); return Constant(CValue(m_pShared->String(m_sourceName)));
			case TK_IDENTIFIER:
			{
				std::string name = m_lexer.Text();
				Lex();
				return Identifier(name);
			}
			case TK_THIS:
			{
				Lex();
				// this is always register 0, matching the first local that CompileFunction
				// declares.
				return SExpr::Reg(0);
			}
			case TK_BASE:
			{
				Lex();
				SExpr e;
				e.kind = SExpr::kReg;
				e.reg = m_pFs->NewReg();
				// bBase marks the value as coming from 'base', so a method call on it keeps the
				// current this (see Call).
				e.bBase = true;
				m_pFs->Emit(OP_GETBASE, e.reg);
				return e;
			}
			case TK_DOUBLE_COLON:
			{
				Lex();
				SExpr e;
				e.kind = SExpr::kRoot;
				e.literal = m_pFs->StringLiteral(ExpectIdentifier());
				return e;
			}
			case '(':
			{
				Lex();
				SExpr e = Expression();
				Expect(')');
				// The inner SExpr is returned unchanged, so (a) = 1 still assigns to a.
				return e;
			}
			case '{': return TableConstructor();
			case '[': return ArrayConstructor();
			case TK_FUNCTION:
			{
				Lex();
				return SExpr::Reg(CompileFunction("", false));
			}
			case '@':
			{
				Lex();
				// The '@' form is a lambda whose body is a single expression.
				return SExpr::Reg(CompileFunction("", true));
			}
			case TK_CLASS: Lex(); return ClassExpression();
			case TK_RAWCALL: return RawCall();
			default: Error("expression expected");
		}
	}

	SExpr CCompiler::Suffixes(SExpr e)
	{
		for (;;)
		{
			switch (m_lexer.Token())
			{
				case '.':
				{
					Lex();
					std::string name;
					if (m_lexer.Token() == TK_CONSTRUCTOR)
					{
						name = "constructor";
						Lex();
					}
					else
						name = ExpectIdentifier();
					// A member of an enumeration is known now.
					if (e.kind == SExpr::kConstant && e.constant.type == OT_TABLE)
					{
						CValue key(m_pShared->String(name));
						if (CValue* pValue = e.constant.Table()->Find(key))
						{
							e = Constant(*pValue);
							break;
						}
					}
					// bBase is read before ToAnyReg replaces e.
					bool bBase = e.bBase;
					int objectReg = ToAnyReg(e);
					SExpr slot;
					slot.kind = SExpr::kSlotK;
					slot.reg = objectReg;
					slot.literal = m_pFs->StringLiteral(name);
					slot.bBase = bBase;
					e = slot;
					break;
				}
				case '[':
				{
					Lex();
					int objectReg = ToAnyReg(e);
					SExpr key = Expression();
					Expect(']');
					SExpr slot;
					slot.reg = objectReg;
					// A constant string key takes the literal form, so t["x"] compiles like t.x.
					if (key.kind == SExpr::kConstant && key.constant.type == OT_STRING)
					{
						slot.kind = SExpr::kSlotK;
						slot.literal = m_pFs->Literal(key.constant);
					}
					else
					{
						slot.kind = SExpr::kSlot;
						slot.key = ToAnyReg(key);
					}
					e = slot;
					break;
				}
				case '(': e = Call(std::move(e)); break;
				default: return e;
			}
		}
	}

	SExpr CCompiler::Call(SExpr callee)
	{
		// Call layout: base holds the callee, base + 1 holds this, and arguments follow. count
		// counts this plus the arguments.
		int base;
		switch (callee.kind)
		{
			case SExpr::kSlot:
				// Slot callees free their temporaries first, so base can reuse them.
				m_pFs->FreeTemps(callee);
				base = m_pFs->NewReg();
				m_pFs->NewReg();
				m_pFs->Emit(OP_PREPCALL, base, callee.reg, callee.key);
				break;
			case SExpr::kSlotK:
				m_pFs->FreeTemps(callee);
				base = m_pFs->NewReg();
				m_pFs->NewReg();
				m_pFs->Emit(OP_PREPCALLK, base, callee.reg, 0, callee.literal);
				// For base.method(), this is replaced by register 0, so the method runs on the
				// current object.
				if (callee.bBase)
					m_pFs->Emit(OP_MOVE, base + 1, 0);
				break;
			case SExpr::kEnv:
				base = m_pFs->NewReg();
				m_pFs->NewReg();
				m_pFs->Emit(OP_PREPCALLENV, base, 0, 0, callee.literal);
				break;
			case SExpr::kRoot:
				base = m_pFs->NewReg();
				m_pFs->NewReg();
				// ::f() loads the root table into the this register and fetches f from it.
				m_pFs->Emit(OP_LOADROOT, base + 1);
				m_pFs->Emit(OP_GETK, base, base + 1, 0, callee.literal);
				break;
			default:
				base = ToNextReg(callee);
				m_pFs->NewReg();
				// Any other callee is called with the caller's this (register 0).
				m_pFs->Emit(OP_MOVE, base + 1, 0);
				break;
		}
		Expect('(');
		int count = 1;
		while (m_lexer.Token() != ')')
		{
			SExpr argument = AssignExpression();
			LoadInto(argument, base + 1 + count);
			++count;
			// count starts at 1, so at most 253 explicit arguments are accepted.
			if (count > 254)
				Error("too many arguments");
			if (m_lexer.Token() == ',')
				Lex();
			else if (m_lexer.Token() != ')')
				Error("expected ')' or ','");
		}
		Lex();
		int pc = m_pFs->Emit(OP_CALL, base, base, count);
		// Keeps only the result register, base.
		m_pFs->FreeTo(base + 1);
		SExpr result;
		result.kind = SExpr::kReg;
		result.reg = base;
		result.index = pc;
		if (m_lexer.Token() == '{')
		{
			// Post-call initializer: f() { slot = value, ... } sets slots of the result.
			Lex();
			while (m_lexer.Token() != '}')
			{
				std::string name = ExpectIdentifier();
				Expect('=');
				SExpr value = AssignExpression();
				int reg = ToAnyReg(value);
				m_pFs->Emit(OP_SETK, base, 0, reg, m_pFs->StringLiteral(name));
				m_pFs->FreeTo(base + 1);
				if (m_lexer.Token() == ',')
					Lex();
			}
			Lex();
			// index kept the OP_CALL position; the SETK instructions now follow the call, so it is
			// reset to -1.
			result.index = -1;
		}
		return result;
	}

	SExpr CCompiler::RawCall()
	{
		Lex();
		Expect('(');
		SExpr function = AssignExpression();
		int base = ToNextReg(function);
		Expect(',');
		SExpr self = AssignExpression();
		// Unlike Call, the this value comes from the second argument.
		LoadInto(self, base + 1);
		int count = 1;
		while (m_lexer.Token() == ',')
		{
			Lex();
			SExpr argument = AssignExpression();
			LoadInto(argument, base + 1 + count);
			if (++count > 254)
				Error("too many arguments");
		}
		Expect(')');
		m_pFs->Emit(OP_CALL, base, base, count);
		m_pFs->FreeTo(base + 1);
		return SExpr::Reg(base);
	}
}
