#include "Compiler.h"

#include <cstring>

#include "Thread.h"

namespace Squirrel
{
	namespace
	{
		bool IsArithmeticAssign(int token)
		{
			return token == TK_PLUSEQ || token == TK_MINUSEQ || token == TK_MULEQ || token == TK_DIVEQ ||
				   token == TK_MODEQ;
		}

		int ArithmeticOfAssign(int token)
		{
			switch (token)
			{
			case TK_PLUSEQ: return OP_ADD;
			case TK_MINUSEQ: return OP_SUB;
			case TK_MULEQ: return OP_MUL;
			case TK_DIVEQ: return OP_DIV;
			default: return OP_MOD;
			}
		}
	}

	CCompiler::SNestingGuard::SNestingGuard(CCompiler& compiler) : m_compiler(compiler)
	{
		if (++m_compiler.m_nesting > kMaximumNesting)
			m_compiler.Error("nesting too deep");
	}

	CCompiler::CCompiler(CThread* pThread, SQLEXREADFUNC read, SQUserPointer pReader, const std::string& sourceName)
		: m_pShared(pThread->Shared()), m_lexer(read, pReader), m_sourceName(sourceName)
	{
	}

	Ref<CFunctionProto> CCompiler::Compile()
	{
		CFuncState fs(m_pShared, nullptr, m_lexer);
		m_pFs = &fs;
		CFunctionProto* pProto = fs.Proto();
		pProto->m_source = CValue(m_pShared->String(m_sourceName));
		pProto->m_name = CValue(m_pShared->String("main"));
		fs.DeclareLocal("this");
		fs.DeclareLocal("vargv");
		pProto->m_nParameters = 1;
		pProto->m_bVarargs = true;
		Lex();
		while (m_lexer.Token() != TK_END)
			Statement();
		fs.SetLine(m_lexer.Line());
		fs.Emit(OP_RETURN, 0, 0);
		fs.CloseScope(0);
		m_pFs = nullptr;
		return fs.TakeProto();
	}

	// ---- tokens ------------------------------------------------------------------------------

	int CCompiler::Lex()
	{
		if (m_pFs)
			m_pFs->SetLine(m_lexer.TokenLine());
		return m_lexer.Lex();
	}

	void CCompiler::Expect(int token)
	{
		if (m_lexer.Token() != token)
			Error("expected '" + CLexer::TokenName(token) + "'");
		Lex();
	}

	std::string CCompiler::ExpectIdentifier()
	{
		if (m_lexer.Token() != TK_IDENTIFIER)
			Error("expected 'IDENTIFIER'");
		std::string name = m_lexer.Text();
		Lex();
		return name;
	}

	bool CCompiler::IsEndOfStatement() const
	{
		int token = m_lexer.Token();
		return m_lexer.AfterLineBreak() || token == TK_END || token == '}' || token == ';' || token == TK_CASE ||
			   token == TK_DEFAULT;
	}

	void CCompiler::EndStatement()
	{
		if (m_lexer.Token() == ';')
		{
			Lex();
			return;
		}
		if (!IsEndOfStatement())
			Error("end of statement expected (; or lf)");
	}

	// ---- statements --------------------------------------------------------------------------

	void CCompiler::Statement()
	{
		SNestingGuard guard(*this);
		m_pFs->SetLine(m_lexer.TokenLine());
		switch (m_lexer.Token())
		{
		case ';':
			Lex();
			break;
		case TK_IF: IfStatement(); break;
		case TK_WHILE: WhileStatement(); break;
		case TK_DO: DoWhileStatement(); break;
		case TK_FOR: ForStatement(); break;
		case TK_FOREACH: ForeachStatement(); break;
		case TK_SWITCH: SwitchStatement(); break;
		case TK_LOCAL: LocalStatement(); break;
		case TK_RETURN: ReturnStatement(); break;
		case TK_YIELD: YieldStatement(); break;
		case TK_BREAK: BreakContinue(true); break;
		case TK_CONTINUE: BreakContinue(false); break;
		case TK_FUNCTION: FunctionStatement(); break;
		case TK_CLASS: ClassStatement(); break;
		case TK_ENUM: EnumStatement(); break;
		case TK_CONST: ConstStatement(); break;
		case TK_TRY: TryStatement(); break;
		case TK_THROW:
		{
			Lex();
			SExpr e = Expression();
			int reg = ToAnyReg(e);
			m_pFs->Emit(OP_THROW, reg);
			EndStatement();
			break;
		}
		case '{':
			Block();
			break;
		default:
			ExpressionStatement();
			break;
		}
		m_pFs->FreeTo(m_pFs->LocalRegisters());
	}

	void CCompiler::Statements(int until)
	{
		while (m_lexer.Token() != until && m_lexer.Token() != TK_END)
			Statement();
	}

	void CCompiler::Block()
	{
		Expect('{');
		size_t locals = m_pFs->LocalCount();
		while (m_lexer.Token() != '}')
		{
			if (m_lexer.Token() == TK_END)
				Error("expression expected");
			Statement();
		}
		Lex();
		m_pFs->CloseScope(locals);
	}

	void CCompiler::ExpressionStatement()
	{
		SExpr e = Expression();
		Discard(e);
		EndStatement();
	}

	void CCompiler::LocalStatement()
	{
		Lex();
		if (m_lexer.Token() == TK_FUNCTION)
		{
			Lex();
			std::string name = ExpectIdentifier();
			int reg = CompileFunction(name, false);
			// Declared after its body: the function cannot name itself through the local.
			m_pFs->DeclareLocal(name, reg);
			return;
		}
		for (;;)
		{
			std::string name = ExpectIdentifier();
			int reg;
			if (m_lexer.Token() == '=')
			{
				Lex();
				reg = m_pFs->FreeRegister();
				SExpr e = AssignExpression();
				LoadInto(e, reg);
			}
			else
			{
				reg = m_pFs->NewReg();
				m_pFs->Emit(OP_LOADNULLS, reg, 1);
			}
			m_pFs->DeclareLocal(name, reg);
			if (m_lexer.Token() != ',')
				break;
			Lex();
		}
		EndStatement();
	}

	void CCompiler::IfStatement()
	{
		Lex();
		Expect('(');
		SExpr condition = Expression();
		Expect(')');
		int jumpFalse = JumpIfFalse(condition);
		size_t locals = m_pFs->LocalCount();
		Statement();
		m_pFs->CloseScope(locals);
		if (m_lexer.Token() == TK_ELSE)
		{
			Lex();
			int jumpEnd = m_pFs->Emit(OP_JMP);
			if (jumpFalse >= 0)
				m_pFs->PatchJumpHere(jumpFalse);
			Statement();
			m_pFs->CloseScope(locals);
			m_pFs->PatchJumpHere(jumpEnd);
		}
		else if (jumpFalse >= 0)
			m_pFs->PatchJumpHere(jumpFalse);
	}

	void CCompiler::BeginLoop(bool bLoop)
	{
		m_pFs->m_breakables.push_back(SBreakable{{}, {}, bLoop, m_pFs->m_traps, m_pFs->LocalCount()});
	}

	void CCompiler::EndLoop(int continueTarget, int breakTarget)
	{
		SBreakable breakable = std::move(m_pFs->m_breakables.back());
		m_pFs->m_breakables.pop_back();
		for (int pc : breakable.breaks)
			m_pFs->PatchJump(pc, breakTarget);
		for (int pc : breakable.continues)
			m_pFs->PatchJump(pc, continueTarget);
	}

	void CCompiler::LeaveBreakable(const SBreakable& breakable)
	{
		for (int i = breakable.traps; i < m_pFs->m_traps; ++i)
			m_pFs->Emit(OP_POPTRAP);
		if (m_pFs->HasCapturedFrom(breakable.locals))
			m_pFs->Emit(OP_CLOSE, m_pFs->FirstRegisterOf(breakable.locals));
	}

	void CCompiler::BreakContinue(bool bBreak)
	{
		std::vector<SBreakable>& breakables = m_pFs->m_breakables;
		size_t i = breakables.size();
		while (i > 0 && !bBreak && !breakables[i - 1].bLoop)
			--i;
		if (i == 0)
			Error(bBreak ? "'break' has to be in a loop block" : "'continue' has to be in a loop block");
		SBreakable& target = breakables[i - 1];
		LeaveBreakable(target);
		int jump = m_pFs->Emit(OP_JMP);
		(bBreak ? target.breaks : target.continues).push_back(jump);
		Lex();
		EndStatement();
	}

	void CCompiler::WhileStatement()
	{
		Lex();
		Expect('(');
		int start = m_pFs->Here();
		SExpr condition = Expression();
		Expect(')');
		int jumpFalse = JumpIfFalse(condition);
		BeginLoop(true);
		size_t locals = m_pFs->LocalCount();
		Statement();
		m_pFs->CloseScope(locals);
		m_pFs->PatchJump(m_pFs->Emit(OP_JMP), start);
		if (jumpFalse >= 0)
			m_pFs->PatchJumpHere(jumpFalse);
		EndLoop(start, m_pFs->Here());
	}

	void CCompiler::DoWhileStatement()
	{
		Lex();
		int start = m_pFs->Here();
		BeginLoop(true);
		size_t locals = m_pFs->LocalCount();
		Statement();
		m_pFs->CloseScope(locals);
		Expect(TK_WHILE);
		Expect('(');
		int continueTarget = m_pFs->Here();
		SExpr condition = Expression();
		Expect(')');
		int jumpFalse = JumpIfFalse(condition);
		m_pFs->PatchJump(m_pFs->Emit(OP_JMP), start);
		if (jumpFalse >= 0)
			m_pFs->PatchJumpHere(jumpFalse);
		EndLoop(continueTarget, m_pFs->Here());
	}

	void CCompiler::ForStatement()
	{
		Lex();
		Expect('(');
		size_t scope = m_pFs->LocalCount();
		if (m_lexer.Token() == TK_LOCAL)
		{
			Lex();
			for (;;)
			{
				std::string name = ExpectIdentifier();
				int reg = m_pFs->FreeRegister();
				if (m_lexer.Token() == '=')
				{
					Lex();
					SExpr e = AssignExpression();
					LoadInto(e, reg);
				}
				else
				{
					m_pFs->NewReg();
					m_pFs->Emit(OP_LOADNULLS, reg, 1);
				}
				m_pFs->DeclareLocal(name, reg);
				if (m_lexer.Token() != ',')
					break;
				Lex();
			}
		}
		else if (m_lexer.Token() != ';')
		{
			SExpr e = Expression();
			Discard(e);
		}
		Expect(';');
		m_pFs->FreeTo(m_pFs->LocalRegisters());
		int conditionStart = m_pFs->Here();
		int jumpFalse = -1;
		if (m_lexer.Token() != ';')
		{
			SExpr condition = Expression();
			jumpFalse = JumpIfFalse(condition);
		}
		Expect(';');
		m_pFs->FreeTo(m_pFs->LocalRegisters());
		// The increment is compiled here but runs after the body: its code is set aside.
		int incrementStart = m_pFs->Here();
		if (m_lexer.Token() != ')')
		{
			SExpr e = Expression();
			Discard(e);
		}
		m_pFs->FreeTo(m_pFs->LocalRegisters());
		CFunctionProto* pProto = m_pFs->Proto();
		std::vector<std::pair<SInstruction, int>> increment;
		for (int pc = incrementStart; pc < m_pFs->Here(); ++pc)
			increment.emplace_back(m_pFs->At(pc), pProto->LineOf(&m_pFs->At(pc)));
		pProto->m_code.Resize(size_t(incrementStart));
		while (!pProto->m_lines.Empty() && pProto->m_lines.Back().pc >= uint32_t(incrementStart))
			pProto->m_lines.Pop();
		Expect(')');
		BeginLoop(true);
		size_t locals = m_pFs->LocalCount();
		Statement();
		m_pFs->CloseScope(locals);
		int continueTarget = m_pFs->Here();
		for (const auto& [instruction, line] : increment)
		{
			m_pFs->SetLine(line);
			m_pFs->Emit(instruction.op, instruction.a, instruction.b, instruction.c, instruction.d);
		}
		m_pFs->PatchJump(m_pFs->Emit(OP_JMP), conditionStart);
		if (jumpFalse >= 0)
			m_pFs->PatchJumpHere(jumpFalse);
		EndLoop(continueTarget, m_pFs->Here());
		m_pFs->CloseScope(scope);
	}

	void CCompiler::ForeachStatement()
	{
		Lex();
		Expect('(');
		size_t scope = m_pFs->LocalCount();
		std::string first = ExpectIdentifier();
		std::string second;
		if (m_lexer.Token() == ',')
		{
			Lex();
			second = ExpectIdentifier();
		}
		Expect(TK_IN);
		SExpr container = Expression();
		Expect(')');
		int containerReg = ToNextReg(container);
		m_pFs->DeclareLocal("@container", containerReg);
		int iterator = m_pFs->DeclareLocal("@iterator");
		m_pFs->Emit(OP_LOADNULLS, iterator, 1);
		int counter = m_pFs->DeclareLocal("@counter");
		m_pFs->Emit(OP_LOADINT, counter, 0, 0, 0);
		int keyReg = m_pFs->DeclareLocal(second.empty() ? "@index" : first);
		m_pFs->DeclareLocal(second.empty() ? first : second);
		int loopStart = m_pFs->Here();
		int foreach = m_pFs->Emit(OP_FOREACH, containerReg, keyReg);
		BeginLoop(true);
		size_t locals = m_pFs->LocalCount();
		Statement();
		m_pFs->CloseScope(locals);
		m_pFs->PatchJump(m_pFs->Emit(OP_JMP), loopStart);
		m_pFs->PatchJumpHere(foreach);
		EndLoop(loopStart, m_pFs->Here());
		m_pFs->CloseScope(scope);
	}

	void CCompiler::SwitchStatement()
	{
		Lex();
		Expect('(');
		SExpr subject = Expression();
		Expect(')');
		Expect('{');
		size_t scope = m_pFs->LocalCount();
		int subjectReg = ToNextReg(subject);
		m_pFs->DeclareLocal("@switch", subjectReg);
		BeginLoop(false);
		int fallThrough = -1;
		while (m_lexer.Token() == TK_CASE)
		{
			Lex();
			SExpr value = Expression();
			Expect(':');
			SExpr test;
			test.kind = SExpr::kCompare;
			test.op = OP_EQ;
			test.reg = subjectReg;
			if (value.kind == SExpr::kConstant && value.constant.type != OT_NULL)
			{
				test.bConstantOperand = true;
				test.literal = m_pFs->Literal(value.constant);
			}
			else
				test.key = ToAnyReg(value);
			int jumpFalse = JumpIfFalse(test);
			if (fallThrough >= 0)
				m_pFs->PatchJumpHere(fallThrough);
			size_t locals = m_pFs->LocalCount();
			while (m_lexer.Token() != TK_CASE && m_lexer.Token() != TK_DEFAULT && m_lexer.Token() != '}')
			{
				if (m_lexer.Token() == TK_END)
					Error("expected '}'");
				Statement();
			}
			m_pFs->CloseScope(locals);
			fallThrough = m_pFs->Emit(OP_JMP);
			m_pFs->PatchJumpHere(jumpFalse);
		}
		if (m_lexer.Token() == TK_DEFAULT)
		{
			Lex();
			Expect(':');
			if (fallThrough >= 0)
				m_pFs->PatchJumpHere(fallThrough);
			fallThrough = -1;
			size_t locals = m_pFs->LocalCount();
			Statements('}');
			m_pFs->CloseScope(locals);
		}
		Expect('}');
		if (fallThrough >= 0)
			m_pFs->PatchJumpHere(fallThrough);
		EndLoop(-1, m_pFs->Here());
		m_pFs->CloseScope(scope);
	}

	void CCompiler::ReturnStatement()
	{
		Lex();
		if (IsEndOfStatement())
			m_pFs->Emit(OP_RETURN, 0, 0);
		else
		{
			SExpr e = Expression();
			int callPc = e.index;
			if (e.kind == SExpr::kReg && callPc >= 0 && callPc == m_pFs->Here() - 1 && m_pFs->m_traps == 0 &&
				m_pFs->At(callPc).op == OP_CALL)
			{
				// The frame is not needed after the call: the callee takes its place.
				m_pFs->At(callPc).op = OP_TAILCALL;
				m_pFs->Emit(OP_RETURN, e.reg, 1);
			}
			else
				m_pFs->Emit(OP_RETURN, ToAnyReg(e), 1);
		}
		EndStatement();
	}

	void CCompiler::YieldStatement()
	{
		Lex();
		m_pFs->Proto()->m_bGenerator = true;
		if (IsEndOfStatement())
			m_pFs->Emit(OP_YIELD, 0, 0);
		else
		{
			SExpr e = Expression();
			m_pFs->Emit(OP_YIELD, ToAnyReg(e), 1);
		}
		EndStatement();
	}

	void CCompiler::TryStatement()
	{
		Lex();
		int catchReg = m_pFs->FreeRegister();
		int trap = m_pFs->Emit(OP_PUSHTRAP, catchReg);
		++m_pFs->m_traps;
		size_t locals = m_pFs->LocalCount();
		Statement();
		m_pFs->CloseScope(locals);
		--m_pFs->m_traps;
		m_pFs->Emit(OP_POPTRAP);
		int jumpEnd = m_pFs->Emit(OP_JMP);
		Expect(TK_CATCH);
		Expect('(');
		std::string name = ExpectIdentifier();
		Expect(')');
		m_pFs->PatchJumpHere(trap);
		m_pFs->DeclareLocal(name, catchReg);
		Statement();
		m_pFs->CloseScope(locals);
		m_pFs->PatchJumpHere(jumpEnd);
	}

	void CCompiler::FunctionStatement()
	{
		Lex();
		std::string name = ExpectIdentifier();
		if (m_lexer.Token() != TK_DOUBLE_COLON)
		{
			int reg = CompileFunction(name, false);
			m_pFs->Emit(OP_NEWSLOTENV, reg, 0, 0, m_pFs->StringLiteral(name));
			return;
		}
		SExpr object = Identifier(name);
		std::string key;
		for (;;)
		{
			Lex();
			key = ExpectIdentifier();
			if (m_lexer.Token() != TK_DOUBLE_COLON)
				break;
			int objectReg = ToAnyReg(object);
			SExpr slot;
			slot.kind = SExpr::kSlotK;
			slot.reg = objectReg;
			slot.literal = m_pFs->StringLiteral(key);
			object = slot;
		}
		int objectReg = ToAnyReg(object);
		int reg = CompileFunction(key, false);
		m_pFs->Emit(OP_NEWSLOTK, objectReg, 0, reg, m_pFs->StringLiteral(key));
	}

	void CCompiler::ClassStatement()
	{
		Lex();
		std::vector<std::string> names;
		names.push_back(ExpectIdentifier());
		while (m_lexer.Token() == '.')
		{
			Lex();
			names.push_back(ExpectIdentifier());
		}
		if (names.size() == 1)
		{
			if (m_pFs->FindLocal(names[0]) >= 0 || m_pFs->FindOuter(names[0]) >= 0)
				Error("cannot create a class in a local with the syntax(class <local>)");
			SExpr klass = ClassExpression();
			m_pFs->Emit(OP_NEWSLOTENV, klass.reg, 0, 0, m_pFs->StringLiteral(names[0]));
			return;
		}
		SExpr object = Identifier(names[0]);
		for (size_t i = 1; i + 1 < names.size(); ++i)
		{
			int objectReg = ToAnyReg(object);
			SExpr slot;
			slot.kind = SExpr::kSlotK;
			slot.reg = objectReg;
			slot.literal = m_pFs->StringLiteral(names[i]);
			object = slot;
		}
		int objectReg = ToAnyReg(object);
		SExpr klass = ClassExpression();
		m_pFs->Emit(OP_NEWSLOTK, objectReg, 0, klass.reg, m_pFs->StringLiteral(names.back()));
	}

	CValue CCompiler::ScalarConstant()
	{
		CValue value;
		bool bNegative = false;
		if (m_lexer.Token() == '-')
		{
			bNegative = true;
			Lex();
		}
		switch (m_lexer.Token())
		{
		case TK_INTEGER:
			value.SetInteger(bNegative ? SQInteger(0 - uint64_t(m_lexer.IntegerValue())) : m_lexer.IntegerValue());
			break;
		case TK_FLOAT:
			value.SetFloat(bNegative ? -m_lexer.FloatValue() : m_lexer.FloatValue());
			break;
		case TK_STRING_LITERAL:
			if (bNegative)
				Error("scalar expected : integer, float, or string");
			value = CValue(m_pShared->String(m_lexer.Text()));
			break;
		default:
			Error("scalar expected : integer, float, or string");
		}
		Lex();
		return value;
	}

	void CCompiler::ConstStatement()
	{
		Lex();
		std::string name = ExpectIdentifier();
		Expect('=');
		CValue value = ScalarConstant();
		if (m_pShared->m_constTable.type == OT_TABLE)
			m_pShared->m_constTable.Table()->NewSlot(CValue(m_pShared->String(name)), value);
		EndStatement();
	}

	void CCompiler::EnumStatement()
	{
		Lex();
		std::string name = ExpectIdentifier();
		Expect('{');
		Ref<CTable> pEnum(CTable::Create(m_pShared));
		SQInteger counter = 0;
		while (m_lexer.Token() != '}')
		{
			std::string key = ExpectIdentifier();
			CValue value;
			if (m_lexer.Token() == '=')
			{
				Lex();
				value = ScalarConstant();
			}
			else
				value.SetInteger(counter++);
			pEnum->NewSlot(CValue(m_pShared->String(key)), value);
			if (m_lexer.Token() == ',')
				Lex();
		}
		Lex();
		if (m_pShared->m_constTable.type == OT_TABLE)
			m_pShared->m_constTable.Table()->NewSlot(CValue(m_pShared->String(name)), CValue(pEnum));
	}

	// ---- expressions -------------------------------------------------------------------------

	SExpr CCompiler::Constant(const CValue& value)
	{
		SExpr e;
		e.kind = SExpr::kConstant;
		e.constant = value;
		return e;
	}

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

	bool CCompiler::IsLValue(const SExpr& e) const
	{
		switch (e.kind)
		{
		case SExpr::kLocal:
		case SExpr::kOuter:
		case SExpr::kSlot:
		case SExpr::kSlotK:
		case SExpr::kEnv:
		case SExpr::kRoot:
			return true;
		default:
			return false;
		}
	}

	SExpr CCompiler::AssignExpression()
	{
		// Chains of assignments and of ?: recurse through here.
		SNestingGuard guard(*this);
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
			if (target.reg != valueReg)
				m_pFs->Emit(OP_MOVE, target.reg, valueReg);
			break;
		case SExpr::kOuter:
			m_pFs->Emit(OP_SETOUTER, target.index, valueReg);
			break;
		case SExpr::kSlot:
			m_pFs->Emit(OP_SET, target.reg, target.key, valueReg);
			break;
		case SExpr::kSlotK:
			m_pFs->Emit(OP_SETK, target.reg, 0, valueReg, target.literal);
			break;
		case SExpr::kEnv:
			m_pFs->Emit(OP_SETENV, valueReg, 0, 0, target.literal);
			break;
		case SExpr::kRoot:
			m_pFs->Emit(OP_SETROOT, valueReg, 0, 0, target.literal);
			break;
		default:
			Error("can't assign expression");
		}
	}

	SExpr CCompiler::Assign(SExpr target, int token)
	{
		if (token != TK_NEWSLOT && !IsLValue(target))
			Error("can't assign expression");
		Lex();
		if (token == '=')
		{
			SExpr value = AssignExpression();
			if (target.kind == SExpr::kLocal)
			{
				LoadInto(value, target.reg);
				return target;
			}
			int reg = ToAnyReg(value);
			StoreTo(target, reg);
			SExpr result;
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
		int jumpFalse = JumpIfFalse(condition);
		int reg = m_pFs->FreeRegister();
		SExpr whenTrue = AssignExpression();
		LoadInto(whenTrue, reg);
		int jumpEnd = m_pFs->Emit(OP_JMP);
		Expect(':');
		if (jumpFalse >= 0)
			m_pFs->PatchJumpHere(jumpFalse);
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
			if (token == TK_3WAYSCMP)
			{
				e = Arithmetic(OP_CMP3, std::move(e), std::move(right));
				continue;
			}
			SExpr compare;
			compare.kind = SExpr::kCompare;
			compare.op = token == TK_EQ ? OP_EQ : OP_NE;
			compare.reg = left;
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
				e = Arithmetic(OP_INSTANCEOF, std::move(e), std::move(right));
				continue;
			}
			SExpr compare;
			compare.kind = SExpr::kCompare;
			compare.op = op;
			compare.reg = left;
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
		default:
			return Postfix();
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
		case SExpr::kOuter:
			Error("cannot delete an (outer) local");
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
		default:
			Error("can't delete an expression");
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
				m_pFs->Emit(OP_INC, e.reg, e.reg, uint8_t(int8_t(step)));
				return e;
			}
			result.reg = m_pFs->NewReg();
			m_pFs->Emit(OP_MOVE, result.reg, e.reg);
			m_pFs->Emit(OP_INC, e.reg, e.reg, uint8_t(int8_t(step)));
			return result;
		}
		int reg = m_pFs->NewReg();
		SExpr current = e;
		LoadInto(current, reg);
		m_pFs->FreeTo(reg + 1);
		result.reg = reg;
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
		if ((token == TK_PLUSPLUS || token == TK_MINUSMINUS) && !m_lexer.AfterLineBreak())
		{
			Lex();
			return IncDec(std::move(e), token == TK_PLUSPLUS ? 1 : -1, true);
		}
		return e;
	}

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
		case TK_NULL:
			Lex();
			return Constant(CValue());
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
		case TK___FILE__:
			Lex();
			return Constant(CValue(m_pShared->String(m_sourceName)));
		case TK_IDENTIFIER:
		{
			std::string name = m_lexer.Text();
			Lex();
			return Identifier(name);
		}
		case TK_THIS:
		{
			Lex();
			return SExpr::Reg(0);
		}
		case TK_BASE:
		{
			Lex();
			SExpr e;
			e.kind = SExpr::kReg;
			e.reg = m_pFs->NewReg();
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
			return e;
		}
		case '{':
			return TableConstructor();
		case '[':
			return ArrayConstructor();
		case TK_FUNCTION:
		{
			Lex();
			return SExpr::Reg(CompileFunction("", false));
		}
		case '@':
		{
			Lex();
			return SExpr::Reg(CompileFunction("", true));
		}
		case TK_CLASS:
			Lex();
			return ClassExpression();
		case TK_RAWCALL:
			return RawCall();
		default:
			Error("expression expected");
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
			case '(':
				e = Call(std::move(e));
				break;
			default:
				return e;
			}
		}
	}

	SExpr CCompiler::Call(SExpr callee)
	{
		int base;
		switch (callee.kind)
		{
		case SExpr::kSlot:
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
			m_pFs->Emit(OP_LOADROOT, base + 1);
			m_pFs->Emit(OP_GETK, base, base + 1, 0, callee.literal);
			break;
		default:
			base = ToNextReg(callee);
			m_pFs->NewReg();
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
			if (count > 254)
				Error("too many arguments");
			if (m_lexer.Token() == ',')
				Lex();
			else if (m_lexer.Token() != ')')
				Error("expected ')' or ','");
		}
		Lex();
		int pc = m_pFs->Emit(OP_CALL, base, base, count);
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

	SExpr CCompiler::TableConstructor()
	{
		Lex();
		int table = m_pFs->NewReg();
		int pc = m_pFs->Emit(OP_NEWTABLE, table);
		int count = 0;
		while (m_lexer.Token() != '}')
		{
			switch (m_lexer.Token())
			{
			case TK_FUNCTION:
			{
				Lex();
				std::string name = ExpectIdentifier();
				int reg = CompileFunction(name, false);
				m_pFs->Emit(OP_NEWSLOTK, table, 0, reg, m_pFs->StringLiteral(name));
				break;
			}
			case '[':
			{
				Lex();
				SExpr key = Expression();
				int keyReg = ToNextReg(key);
				Expect(']');
				Expect('=');
				SExpr value = AssignExpression();
				int valueReg = ToAnyReg(value);
				m_pFs->Emit(OP_NEWSLOT, table, keyReg, valueReg);
				break;
			}
			case TK_STRING_LITERAL:
			{
				std::string name = m_lexer.Text();
				Lex();
				Expect(':');
				SExpr value = AssignExpression();
				int valueReg = ToAnyReg(value);
				m_pFs->Emit(OP_NEWSLOTK, table, 0, valueReg, m_pFs->StringLiteral(name));
				break;
			}
			default:
			{
				std::string name = ExpectIdentifier();
				Expect('=');
				SExpr value = AssignExpression();
				int valueReg = ToAnyReg(value);
				m_pFs->Emit(OP_NEWSLOTK, table, 0, valueReg, m_pFs->StringLiteral(name));
				break;
			}
			}
			m_pFs->FreeTo(table + 1);
			++count;
			if (m_lexer.Token() == ',')
				Lex();
		}
		Lex();
		m_pFs->At(pc).d = count;
		return SExpr::Reg(table);
	}

	SExpr CCompiler::ArrayConstructor()
	{
		Lex();
		int array = m_pFs->NewReg();
		int pc = m_pFs->Emit(OP_NEWARRAY, array);
		int count = 0;
		while (m_lexer.Token() != ']')
		{
			SExpr item = AssignExpression();
			int reg = ToAnyReg(item);
			m_pFs->Emit(OP_APPEND, array, reg);
			m_pFs->FreeTo(array + 1);
			++count;
			if (m_lexer.Token() == ',')
				Lex();
		}
		Lex();
		m_pFs->At(pc).d = count;
		return SExpr::Reg(array);
	}

	void CCompiler::Attributes(int& reg)
	{
		Lex();
		reg = m_pFs->NewReg();
		m_pFs->Emit(OP_NEWTABLE, reg);
		while (m_lexer.Token() != TK_ATTR_CLOSE)
		{
			std::string name;
			if (m_lexer.Token() == TK_STRING_LITERAL)
			{
				name = m_lexer.Text();
				Lex();
			}
			else
				name = ExpectIdentifier();
			Expect('=');
			SExpr value = AssignExpression();
			int valueReg = ToAnyReg(value);
			m_pFs->Emit(OP_NEWSLOTK, reg, 0, valueReg, m_pFs->StringLiteral(name));
			m_pFs->FreeTo(reg + 1);
			if (m_lexer.Token() == ',')
				Lex();
			else if (m_lexer.Token() == TK_END)
				Error("expected '/>'");
		}
		Lex();
	}

	SExpr CCompiler::ClassExpression()
	{
		int klass = m_pFs->NewReg();
		int base = kNoRegister;
		int attributes = kNoRegister;
		if (m_lexer.Token() == TK_EXTENDS)
		{
			Lex();
			SExpr e = Postfix();
			base = ToNextReg(e);
		}
		if (m_lexer.Token() == TK_ATTR_OPEN)
			Attributes(attributes);
		m_pFs->Emit(OP_CLASS, klass, base, attributes);
		m_pFs->FreeTo(klass + 1);
		ClassBody(klass);
		return SExpr::Reg(klass);
	}

	void CCompiler::ClassBody(int klass)
	{
		Expect('{');
		while (m_lexer.Token() != '}')
		{
			int attributes = -1;
			if (m_lexer.Token() == TK_ATTR_OPEN)
				Attributes(attributes);
			bool bStatic = false;
			if (m_lexer.Token() == TK_STATIC)
			{
				bStatic = true;
				Lex();
			}
			int keyReg, valueReg;
			switch (m_lexer.Token())
			{
			case TK_FUNCTION:
			case TK_CONSTRUCTOR:
			{
				std::string name = "constructor";
				if (m_lexer.Token() == TK_FUNCTION)
				{
					Lex();
					name = ExpectIdentifier();
				}
				else
					Lex();
				keyReg = m_pFs->NewReg();
				m_pFs->Emit(OP_LOAD, keyReg, 0, 0, m_pFs->StringLiteral(name));
				valueReg = CompileFunction(name, false);
				break;
			}
			case '[':
			{
				Lex();
				SExpr key = Expression();
				keyReg = ToNextReg(key);
				Expect(']');
				Expect('=');
				SExpr value = AssignExpression();
				valueReg = ToNextReg(value);
				break;
			}
			default:
			{
				std::string name = ExpectIdentifier();
				keyReg = m_pFs->NewReg();
				m_pFs->Emit(OP_LOAD, keyReg, 0, 0, m_pFs->StringLiteral(name));
				Expect('=');
				SExpr value = AssignExpression();
				valueReg = ToNextReg(value);
				break;
			}
			}
			int flags = (attributes >= 0 ? kMemberHasAttributes | attributes : 0) | (bStatic ? kMemberIsStatic : 0);
			m_pFs->Emit(OP_NEWMEMBER, klass, keyReg, valueReg, flags);
			m_pFs->FreeTo(klass + 1);
			if (m_lexer.Token() == ';' || m_lexer.Token() == ',')
				Lex();
		}
		Lex();
	}

	int CCompiler::CompileFunction(const std::string& name, bool bLambda)
	{
		SNestingGuard guard(*this);
		int envReg = -1;
		if (!bLambda && m_lexer.Token() == '[')
		{
			Lex();
			SExpr env = Expression();
			envReg = ToNextReg(env);
			Expect(']');
		}
		Expect('(');
		std::vector<std::string> parameters;
		bool bVarargs = false;
		int firstDefault = -1;
		int defaults = 0;
		while (m_lexer.Token() != ')')
		{
			if (m_lexer.Token() == TK_VARPARAMS)
			{
				Lex();
				bVarargs = true;
				if (m_lexer.Token() != ')')
					Error("expected ')'");
				break;
			}
			parameters.push_back(ExpectIdentifier());
			if (m_lexer.Token() == '=')
			{
				Lex();
				int reg = m_pFs->FreeRegister();
				if (firstDefault < 0)
					firstDefault = reg;
				SExpr value = AssignExpression();
				LoadInto(value, firstDefault + defaults);
				++defaults;
			}
			else if (defaults > 0)
				Error("expected '='");
			if (m_lexer.Token() == ',')
				Lex();
			else if (m_lexer.Token() != ')')
				Error("expected ')' or ','");
		}
		Lex();

		CFuncState child(m_pShared, m_pFs, m_lexer);
		CFunctionProto* pProto = child.Proto();
		pProto->m_source = CValue(m_pShared->String(m_sourceName));
		if (!name.empty())
			pProto->m_name = CValue(m_pShared->String(name));
		child.DeclareLocal("this");
		for (const std::string& parameter : parameters)
			child.DeclareLocal(parameter);
		if (bVarargs)
			child.DeclareLocal("vargv");
		pProto->m_nParameters = int(parameters.size()) + 1;
		pProto->m_nDefaults = defaults;
		pProto->m_bVarargs = bVarargs;
		child.SetLine(m_lexer.TokenLine());

		CFuncState* pParent = m_pFs;
		m_pFs = &child;
		try
		{
			if (bLambda)
			{
				SExpr e = AssignExpression();
				child.Emit(OP_RETURN, ToAnyReg(e), 1);
			}
			else
				Statement();
			child.Emit(OP_RETURN, 0, 0);
			child.CloseScope(0);
		}
		catch (...)
		{
			m_pFs = pParent;
			throw;
		}
		m_pFs = pParent;

		CFunctionProto* pParentProto = pParent->Proto();
		if (pParentProto->m_functions.Size() >= (size_t(1) << 30))
			Error("too many functions");
		pParentProto->m_functions.Push(CValue(child.TakeProto()));
		int index = int(pParentProto->m_functions.Size() - 1);
		int reg = envReg >= 0 ? envReg : firstDefault >= 0 ? firstDefault : m_pFs->FreeRegister();
		m_pFs->FreeTo(reg);
		m_pFs->NewReg();
		m_pFs->Emit(OP_CLOSURE, reg, firstDefault >= 0 ? firstDefault : 0, envReg >= 0 ? envReg : kNoRegister, index);
		return reg;
	}

	// ---- code generation ---------------------------------------------------------------------

	void CCompiler::LoadInto(SExpr& e, int reg)
	{
		m_pFs->FreeTemps(e);
		switch (e.kind)
		{
		case SExpr::kConstant:
		{
			const CValue& value = e.constant;
			switch (value.type)
			{
			case OT_NULL:
				m_pFs->Emit(OP_LOADNULLS, reg, 1);
				break;
			case OT_BOOL:
				m_pFs->Emit(OP_LOADBOOL, reg, value.BoolValue() ? 1 : 0);
				break;
			case OT_INTEGER:
				if (value.Integer() >= INT32_MIN && value.Integer() <= INT32_MAX)
					m_pFs->Emit(OP_LOADINT, reg, 0, 0, int32_t(value.Integer()));
				else
					m_pFs->Emit(OP_LOAD, reg, 0, 0, m_pFs->Literal(value));
				break;
			case OT_FLOAT:
			{
				int32_t bits;
				SQFloat f = value.Float();
				memcpy(&bits, &f, sizeof bits);
				m_pFs->Emit(OP_LOADFLOAT, reg, 0, 0, bits);
				break;
			}
			default:
				m_pFs->Emit(OP_LOAD, reg, 0, 0, m_pFs->Literal(value));
				break;
			}
			break;
		}
		case SExpr::kReg:
		case SExpr::kLocal:
			if (e.reg != reg)
				m_pFs->Emit(OP_MOVE, reg, e.reg);
			break;
		case SExpr::kOuter:
			m_pFs->Emit(OP_GETOUTER, reg, e.index);
			break;
		case SExpr::kSlot:
			m_pFs->Emit(OP_GET, reg, e.reg, e.key);
			break;
		case SExpr::kSlotK:
			m_pFs->Emit(OP_GETK, reg, e.reg, 0, e.literal);
			break;
		case SExpr::kEnv:
			m_pFs->Emit(OP_GETENV, reg, 0, 0, e.literal);
			break;
		case SExpr::kRoot:
			m_pFs->Emit(OP_GETROOT, reg, 0, 0, e.literal);
			break;
		case SExpr::kCompare:
			if (e.bConstantOperand)
			{
				int scratch = std::max(reg + 1, m_pFs->FreeRegister());
				while (m_pFs->FreeRegister() <= scratch)
					m_pFs->NewReg();
				m_pFs->Emit(OP_LOAD, scratch, 0, 0, e.literal);
				m_pFs->Emit(e.op, reg, e.reg, scratch);
				m_pFs->FreeReg(scratch);
			}
			else
				m_pFs->Emit(e.op, reg, e.reg, e.key);
			break;
		case SExpr::kVoid:
			Error("expression expected");
		}
		while (m_pFs->FreeRegister() <= reg)
			m_pFs->NewReg();
		bool bBase = e.bBase && e.kind == SExpr::kReg;
		e = SExpr();
		e.kind = m_pFs->IsTemp(reg) ? SExpr::kReg : SExpr::kLocal;
		e.reg = reg;
		e.bBase = bBase;
	}

	int CCompiler::ToNextReg(SExpr& e)
	{
		if (e.kind == SExpr::kReg && m_pFs->IsTemp(e.reg) && e.reg == m_pFs->FreeRegister() - 1)
			return e.reg;
		m_pFs->FreeTemps(e);
		int reg = m_pFs->FreeRegister();
		LoadInto(e, reg);
		return reg;
	}

	int CCompiler::ToAnyReg(SExpr& e)
	{
		if (e.kind == SExpr::kReg || e.kind == SExpr::kLocal)
			return e.reg;
		return ToNextReg(e);
	}

	void CCompiler::Discard(SExpr& e)
	{
		switch (e.kind)
		{
		case SExpr::kVoid:
		case SExpr::kConstant:
		case SExpr::kLocal:
			return;
		case SExpr::kReg:
			m_pFs->FreeTemps(e);
			return;
		default:
			ToAnyReg(e);
			m_pFs->FreeTemps(e);
		}
	}

	int CCompiler::JumpIfFalse(SExpr& e)
	{
		if (e.kind == SExpr::kConstant)
		{
			if (IsFalse(e.constant))
				return m_pFs->Emit(OP_JMP);
			return -1;
		}
		if (e.kind == SExpr::kCompare)
		{
			m_pFs->FreeTemps(e);
			if (!e.bConstantOperand)
				return m_pFs->Emit(OP_JCMP, e.op, e.reg, e.key);
			if (e.literal < 256)
				return m_pFs->Emit(OP_JCMPK, e.op, e.reg, e.literal);
			int scratch = m_pFs->NewReg();
			m_pFs->Emit(OP_LOAD, scratch, 0, 0, e.literal);
			m_pFs->FreeReg(scratch);
			return m_pFs->Emit(OP_JCMP, e.op, e.reg, scratch);
		}
		int reg = ToAnyReg(e);
		m_pFs->FreeTemps(e);
		return m_pFs->Emit(OP_JZ, reg);
	}
}
