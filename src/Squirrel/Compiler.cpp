/*
 * Compiles source in a single recursive-descent pass that emits register code straight into a
 * CFuncState. Compile sets up the main function and calls Statement until the end of input. Each
 * statement parser saves the local count so it can close its scope, and every statement frees its
 * temporaries back down to the locals. Expressions are SExpr descriptions that produce no code
 * until LoadInto, ToNextReg, ToAnyReg, Discard or JumpIfFalse materialises them. Loops and
 * switches push SBreakable records that collect break and continue jumps, and EndLoop patches
 * those jumps once their targets are known.
 */
#include "Compiler.h"

#include <cstring>

#include "Thread.h"

namespace Squirrel
{
	// Counts this level on construction, and the destructor takes it back when the parse returns.
	// With kMaximumNesting at 200, the 201st nested level reports the error.
	CCompiler::SNestingGuard::SNestingGuard(CCompiler& compiler) : m_compiler(compiler)
	{
		if (++m_compiler.m_nesting > kMaximumNesting)
			m_compiler.Error("nesting too deep");
	}

	CCompiler::CCompiler(CThread* pThread, SQLEXREADFUNC read, SQUserPointer pReader, const std::string& sourceName)
		: m_pShared(pThread->Shared()), m_lexer(read, pReader), m_sourceName(sourceName)
	{
	}

	// The main function declares 'this' as its only parameter and gathers any extra arguments
	// through the 'vargv' local.
	Ref<CFunctionProto> CCompiler::Compile()
	{
		CFuncState fs(m_pShared, nullptr, m_lexer);
		// m_pFs is set before the first Lex so that token lines reach the function state.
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
		// Ends the main body with an implicit return of no value.
		fs.Emit(OP_RETURN, 0, 0);
		fs.CloseScope(0);
		m_pFs = nullptr;
		return fs.TakeProto();
	}

	// ---- tokens ------------------------------------------------------------------------------

	int CCompiler::Lex()
	{
		// Sets the line of the token being consumed, read before the lexer moves on.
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

	// A statement may also end without ';' at a line break, at the end of input, at a closing
	// brace or at a case or default label; none of these tokens is consumed here.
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
			case ';': Lex(); break;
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
			case '{': Block(); break;
			default: ExpressionStatement(); break;
		}
		// Releases the statement's temporaries: the free register drops back to the first register
		// above the declared locals.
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
		// Saves the local count before the block so that CloseScope can end every local declared
		// inside it.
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
				// With an initializer, the value is loaded into the first free register, and that
				// register becomes the local.
				reg = m_pFs->FreeRegister();
				SExpr e = AssignExpression();
				LoadInto(e, reg);
			}
			else
			{
				// Without an initializer, the local gets a new register set to null.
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
		// JumpIfFalse returns -1 for a true constant. No false jump exists then, and the
		// then-branch always runs.
		int jumpFalse = JumpIfFalse(condition);
		size_t locals = m_pFs->LocalCount();
		Statement();
		m_pFs->CloseScope(locals);
		if (m_lexer.Token() == TK_ELSE)
		{
			Lex();
			// The then-branch ends with a jump over the else-branch, and the false jump lands just
			// after that jump.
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
		// Records the trap depth and the local count at entry, so a break or continue knows how
		// many traps to pop and from which local to close captures.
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
		// Pops the trap of each try block entered since the breakable began.
		for (int i = breakable.traps; i < m_pFs->m_traps; ++i)
			m_pFs->Emit(OP_POPTRAP);
		// Closes the locals that closures captured from the breakable's scope before the jump
		// leaves it.
		if (m_pFs->HasCapturedFrom(breakable.locals))
			m_pFs->Emit(OP_CLOSE, m_pFs->FirstRegisterOf(breakable.locals));
	}

	void CCompiler::BreakContinue(bool bBreak)
	{
		std::vector<SBreakable>& breakables = m_pFs->m_breakables;
		size_t i = breakables.size();
		// A break targets the innermost breakable, loop or switch. A continue skips switches and
		// reaches the innermost loop; for example, a continue inside a switch inside a while
		// targets the while.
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
		// The condition is evaluated again on every iteration, so both the back jump and continue
		// go to its start.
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
		// In a do-while, continue goes to the condition rather than to the start of the body.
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
		// Locals declared in the for initializer live for the whole loop and are closed at the
		// end.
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
		// Saves each increment instruction with its line, then truncates that code and its line
		// entries so they can be emitted again after the body.
		std::vector<std::pair<SInstruction, int>> increment;
		for (int pc = incrementStart; pc < m_pFs->Here(); ++pc)
			increment.emplace_back(m_pFs->At(pc), pProto->LineOf(&m_pFs->At(pc)));
		pProto->m_code.Resize(size_t(incrementStart));
		// Line entries at or after incrementStart belong to the removed code, so they are dropped
		// to keep the line table in order.
		while (!pProto->m_lines.Empty() && pProto->m_lines.Back().pc >= uint32_t(incrementStart))
			pProto->m_lines.Pop();
		Expect(')');
		BeginLoop(true);
		size_t locals = m_pFs->LocalCount();
		Statement();
		m_pFs->CloseScope(locals);
		// A continue runs the increment before it tests the condition.
		int continueTarget = m_pFs->Here();
		for (const auto& [instruction, line] : increment)
		{
			m_pFs->SetLine(line);
			m_pFs->Emit(instruction.op, instruction.a, instruction.b, instruction.c, instruction.d);
		}
		// Jumps back to the condition. An empty condition leaves jumpFalse at -1, so the loop ends
		// only through a break.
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
		// With one name, as in foreach(v in a), the key goes into a hidden '@index' local and the
		// name holds the value. With two names, the first holds the key.
		int keyReg = m_pFs->DeclareLocal(second.empty() ? "@index" : first);
		m_pFs->DeclareLocal(second.empty() ? first : second);
		int loopStart = m_pFs->Here();
		// OP_FOREACH takes the container and key registers, and its jump is patched to land past
		// the back jump when iteration ends.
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
		// Keeps the subject in a hidden local so every case compares against the same value.
		int subjectReg = ToNextReg(subject);
		m_pFs->DeclareLocal("@switch", subjectReg);
		// Registers the switch as a breakable that is not a loop: break leaves the switch, while
		// continue passes through to an enclosing loop.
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
			// Non-null constants are compared as literals; null and other values are compared
			// through a register.
			if (value.kind == SExpr::kConstant && value.constant.type != OT_NULL)
			{
				test.bConstantOperand = true;
				test.literal = m_pFs->Literal(value.constant);
			}
			else
				test.key = ToAnyReg(value);
			int jumpFalse = JumpIfFalse(test);
			// The previous case's closing jump lands here, after this case's test, so leaving a
			// case body runs the next body without testing it.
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
			// Each case body ends with a jump that is patched either to the next body or to the
			// end of the switch.
			fallThrough = m_pFs->Emit(OP_JMP);
			// A failed test skips this body and lands on the next case's test, the default or the
			// end.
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
		// Passes -1 because no continue ever targets a switch; BreakContinue sends continues to an
		// enclosing loop.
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
			// Turns the return into a tail call only when the result register comes from the call
			// just emitted and no try block is open in this function.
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
		// A yield anywhere in the function marks it as a generator.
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
		// The catch variable takes the register that is free at the try, and OP_PUSHTRAP is told
		// to deliver the error there.
		int catchReg = m_pFs->FreeRegister();
		int trap = m_pFs->Emit(OP_PUSHTRAP, catchReg);
		// m_traps counts the try blocks open in this function, for break, continue and the
		// tail-call check.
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
		// Patches the trap's handler target to the start of the catch clause.
		m_pFs->PatchJumpHere(trap);
		m_pFs->DeclareLocal(name, catchReg);
		Statement();
		// Closes the catch variable together with the catch body's locals, using the count saved
		// before the try.
		m_pFs->CloseScope(locals);
		m_pFs->PatchJumpHere(jumpEnd);
	}

	void CCompiler::FunctionStatement()
	{
		Lex();
		std::string name = ExpectIdentifier();
		// 'function name' creates a slot in the environment; 'function a::b::c' reads a and b in
		// turn and creates slot c in the last object.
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
			// Each intermediate name becomes a constant-key slot read from the object reached so
			// far.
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
			// A class with a single name is stored in the environment, so a local or outer
			// variable with that name is refused.
			if (m_pFs->FindLocal(names[0]) >= 0 || m_pFs->FindOuter(names[0]) >= 0)
				Error("cannot create a class in a local with the syntax(class <local>)");
			SExpr klass = ClassExpression();
			m_pFs->Emit(OP_NEWSLOTENV, klass.reg, 0, 0, m_pFs->StringLiteral(names[0]));
			return;
		}
		SExpr object = Identifier(names[0]);
		// Fetches the names from the second to the next-to-last as slots; the last name is the new
		// slot to create.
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
				// Negates in unsigned arithmetic so that the most negative integer does not
				// overflow.
				value.SetInteger(bNegative ? SQInteger(0 - uint64_t(m_lexer.IntegerValue())) : m_lexer.IntegerValue());
				break;
			case TK_FLOAT: value.SetFloat(bNegative ? -m_lexer.FloatValue() : m_lexer.FloatValue()); break;
			case TK_STRING_LITERAL:
				if (bNegative)
					Error("scalar expected : integer, float, or string");
				value = CValue(m_pShared->String(m_lexer.Text()));
				break;
			default: Error("scalar expected : integer, float, or string");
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
		// Constants and enums are stored only when the shared constant table is a table; otherwise
		// they are parsed and dropped.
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

	// ---- code generation ---------------------------------------------------------------------

	void CCompiler::LoadInto(SExpr& e, int reg)
	{
		// Frees the expression's temporaries first so that the target may reuse one of them.
		m_pFs->FreeTemps(e);
		switch (e.kind)
		{
			case SExpr::kConstant:
			{
				const CValue& value = e.constant;
				switch (value.type)
				{
					case OT_NULL: m_pFs->Emit(OP_LOADNULLS, reg, 1); break;
					case OT_BOOL: m_pFs->Emit(OP_LOADBOOL, reg, value.BoolValue() ? 1 : 0); break;
					case OT_INTEGER:
						// Integers that fit in 32 bits are carried in the instruction, and larger
						// ones become a literal.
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
					default: m_pFs->Emit(OP_LOAD, reg, 0, 0, m_pFs->Literal(value)); break;
				}
				break;
			}
			case SExpr::kReg:
			case SExpr::kLocal:
				if (e.reg != reg)
					m_pFs->Emit(OP_MOVE, reg, e.reg);
				break;
			case SExpr::kOuter: m_pFs->Emit(OP_GETOUTER, reg, e.index); break;
			case SExpr::kSlot: m_pFs->Emit(OP_GET, reg, e.reg, e.key); break;
			case SExpr::kSlotK: m_pFs->Emit(OP_GETK, reg, e.reg, 0, e.literal); break;
			case SExpr::kEnv: m_pFs->Emit(OP_GETENV, reg, 0, 0, e.literal); break;
			case SExpr::kRoot: m_pFs->Emit(OP_GETROOT, reg, 0, 0, e.literal); break;
			case SExpr::kCompare:
				if (e.bConstantOperand)
				{
					// A constant comparison operand needs a scratch register above both the target
					// and the free mark; it is reserved, loaded, used and freed.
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
			case SExpr::kVoid: Error("expression expected");
		}
		// Reserves the target register if it lay at or above the free mark.
		while (m_pFs->FreeRegister() <= reg)
			m_pFs->NewReg();
		bool bBase = e.bBase && e.kind == SExpr::kReg;
		e = SExpr();
		// The result is now a plain register: either a temporary or a local's own register.
		e.kind = m_pFs->IsTemp(reg) ? SExpr::kReg : SExpr::kLocal;
		e.reg = reg;
		e.bBase = bBase;
	}

	int CCompiler::ToNextReg(SExpr& e)
	{
		// Reuses a temporary that is already on top of the register stack as it is.
		if (e.kind == SExpr::kReg && m_pFs->IsTemp(e.reg) && e.reg == m_pFs->FreeRegister() - 1)
			return e.reg;
		m_pFs->FreeTemps(e);
		int reg = m_pFs->FreeRegister();
		LoadInto(e, reg);
		return reg;
	}

	int CCompiler::ToAnyReg(SExpr& e)
	{
		// Registers and locals need no code; every other kind is loaded into the next free
		// register.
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
			case SExpr::kLocal: return;
			case SExpr::kReg: m_pFs->FreeTemps(e); return;
			// Other kinds, such as slot reads, still emit their load, and the register is then
			// freed.
			default: ToAnyReg(e); m_pFs->FreeTemps(e);
		}
	}

	int CCompiler::JumpIfFalse(SExpr& e)
	{
		if (e.kind == SExpr::kConstant)
		{
			// A false constant jumps unconditionally; a true one needs no jump and returns -1.
			if (IsFalse(e.constant))
				return m_pFs->Emit(OP_JMP);
			return -1;
		}
		if (e.kind == SExpr::kCompare)
		{
			m_pFs->FreeTemps(e);
			if (!e.bConstantOperand)
				return m_pFs->Emit(OP_JCMP, e.op, e.reg, e.key);
			// Literal indices below 256 fit the compare-with-literal jump; larger ones are first
			// loaded into a scratch register.
			if (e.literal < 256)
				return m_pFs->Emit(OP_JCMPK, e.op, e.reg, e.literal);
			int scratch = m_pFs->NewReg();
			m_pFs->Emit(OP_LOAD, scratch, 0, 0, e.literal);
			m_pFs->FreeReg(scratch);
			return m_pFs->Emit(OP_JCMP, e.op, e.reg, scratch);
		}
		// Any other value is placed in a register and tested with OP_JZ.
		int reg = ToAnyReg(e);
		m_pFs->FreeTemps(e);
		return m_pFs->Emit(OP_JZ, reg);
	}
}
