/*
 * Compiles the literal-building expressions (tables, arrays, attribute tables, classes and
 * functions) into bytecode through the current function state m_pFs. Table, array and attribute
 * constructors reserve a register for the new object and emit its creating instruction. Each entry
 * is then compiled into temporaries, stored into the object, and the registers above the object
 * are freed, so entries never build up on the register stack. Table and array constructors patch
 * the final entry count into the creating instruction's d field. CompileFunction compiles defaults
 * and any environment into the parent frame, switches m_pFs to a child state for the body,
 * restores it on success or exception, then emits OP_CLOSURE for the finished prototype.
 */
#include "Compiler.h"

#include "Thread.h"

namespace Squirrel
{
	SExpr CCompiler::TableConstructor()
	{
		// Skips the '{' that led the caller here.
		Lex();
		int table = m_pFs->NewReg();
		// The entry count is unknown until the closing brace, so pc is kept and d is patched
		// afterwards.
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
					// A function entry becomes a slot keyed by its name as a string literal, like
					// the identifier form below.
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
					// The text is taken before Lex moves past the token.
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
					// Identifier keys use '=', while string-literal keys above use ':'.
					std::string name = ExpectIdentifier();
					Expect('=');
					SExpr value = AssignExpression();
					int valueReg = ToAnyReg(value);
					m_pFs->Emit(OP_NEWSLOTK, table, 0, valueReg, m_pFs->StringLiteral(name));
					break;
				}
			}
			// Drops every temporary the entry used, so each entry starts from the register just
			// above the table.
			m_pFs->FreeTo(table + 1);
			++count;
			// Commas are optional between entries, and a trailing comma before '}' is accepted.
			if (m_lexer.Token() == ',')
				Lex();
		}
		Lex();
		// For example, {a = 1, b = 2} patches d to 2.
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
		// For example, [x, y, z] patches d to 3.
		m_pFs->At(pc).d = count;
		return SExpr::Reg(array);
	}

	// reg is an out-parameter that receives the register of the new attribute table.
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
			// Commas are optional. Reaching end of input reports the missing '/>' instead of
			// parsing further.
			if (m_lexer.Token() == ',')
				Lex();
			else if (m_lexer.Token() == TK_END)
				Error("expected '/>'");
		}
		Lex();
	}

	SExpr CCompiler::ClassExpression()
	{
		// The class register is taken first, so the base and attribute registers sit above it and
		// FreeTo(klass + 1) releases them while keeping the class.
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
		// kNoRegister in base or attributes means the class has no base or no attributes.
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
			// -1 means the member has no attribute table. The flags computation below tests it.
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
					// TK_CONSTRUCTOR keeps the name "constructor", and 'function name' replaces it
					// with the identifier.
					std::string name = "constructor";
					if (m_lexer.Token() == TK_FUNCTION)
					{
						Lex();
						name = ExpectIdentifier();
					}
					else
						Lex();
					// OP_NEWMEMBER takes the key from a register, so the name literal is loaded
					// into one first.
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
			// The attribute register number is ORed into the flags. For example, attributes in
			// register 5 on a static member give kMemberHasAttributes | 5 | kMemberIsStatic.
			int flags = (attributes >= 0 ? kMemberHasAttributes | attributes : 0) | (bStatic ? kMemberIsStatic : 0);
			m_pFs->Emit(OP_NEWMEMBER, klass, keyReg, valueReg, flags);
			// Releases the key, value and attribute registers of this member.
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
		// Only non-lambda functions accept a '[env]' prefix before the parameter list.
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
		// Default values are compiled into consecutive parent registers starting at firstDefault,
		// before the child state exists.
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
		// "this" is declared first, so it is local 0, which is what TK_THIS compiles to.
		// Parameters follow, then vargv. For example, function(a, b) gets m_nParameters 3.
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
		// Every Emit made while compiling the body goes to the child. The catch puts the parent
		// back before rethrowing, because child is a local that is about to be destroyed.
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
			// This is the fallthrough return when the body ends without one.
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
		// The closure takes the lowest register the expression claimed. For example, env in r4 and
		// defaults in r5 and r6: reg is 4, FreeTo(4) drops them all, NewReg takes r4 again, and
		// OP_CLOSURE gets defaults from 5 and env 4.
		int reg = envReg >= 0 ? envReg : firstDefault >= 0 ? firstDefault : m_pFs->FreeRegister();
		m_pFs->FreeTo(reg);
		m_pFs->NewReg();
		m_pFs->Emit(OP_CLOSURE, reg, firstDefault >= 0 ? firstDefault : 0, envReg >= 0 ? envReg : kNoRegister, index);
		return reg;
	}
}
