#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "FuncState.h"

namespace Squirrel
{
	class CThread;

	// Compiles a source into the prototype of its main function: a single pass of recursive
	// descent that emits register code as it parses.
	class CCompiler
	{
	public:
		// How deep statements and expressions may nest: a hostile source gets the compile
		// error "nesting too deep" long before the native stack runs out.
		static constexpr int kMaximumNesting = 200;

		CCompiler(CThread* pThread, SQLEXREADFUNC read, SQUserPointer pReader, const std::string& sourceName);

		// Throws SCompileError.
		Ref<CFunctionProto> Compile();

	private:
		struct SNestingGuard
		{
			explicit SNestingGuard(CCompiler& compiler);
			~SNestingGuard() { --m_compiler.m_nesting; }
			CCompiler& m_compiler;
		};

		int Lex();
		void Expect(int token);
		std::string ExpectIdentifier();
		bool IsEndOfStatement() const;
		void EndStatement();
		[[noreturn]] void Error(const std::string& message) const { m_lexer.Error(message); }

		// Statements
		void Statement();
		void Statements(int until);
		void Block();
		void LocalStatement();
		void IfStatement();
		void WhileStatement();
		void DoWhileStatement();
		void ForStatement();
		void ForeachStatement();
		void SwitchStatement();
		void ReturnStatement();
		void YieldStatement();
		void BreakContinue(bool bBreak);
		void TryStatement();
		void FunctionStatement();
		void ClassStatement();
		void ConstStatement();
		void EnumStatement();
		void ExpressionStatement();
		CValue ScalarConstant();
		void BeginLoop(bool bLoop);
		void EndLoop(int continueTarget, int breakTarget);
		// Emits the pops and closes a jump out of breakable needs.
		void LeaveBreakable(const SBreakable& breakable);

		// Expressions
		SExpr Expression();
		SExpr AssignExpression();
		SExpr Ternary();
		SExpr LogicalOr();
		SExpr LogicalAnd();
		SExpr BitOr();
		SExpr BitXor();
		SExpr BitAnd();
		SExpr Equality();
		SExpr Relational();
		SExpr Shift();
		// One level of left-associative operators: (token, opcode) pairs over next's operands.
		SExpr BinaryLevel(SExpr (CCompiler::*next)(), std::initializer_list<std::pair<int, int>> operators);
		SExpr Additive();
		SExpr Multiplicative();
		SExpr Unary();
		SExpr Postfix();
		SExpr Primary();
		SExpr Suffixes(SExpr e);
		SExpr Identifier(const std::string& name);
		SExpr Call(SExpr callee);
		SExpr RawCall();
		SExpr TableConstructor();
		SExpr ArrayConstructor();
		SExpr FunctionExpression(const std::string& name, bool bLambda);
		SExpr ClassExpression();
		void ClassBody(int classReg);
		void Attributes(int& reg);
		SExpr Delete();
		SExpr IncDec(SExpr e, int step, bool bPostfix);
		SExpr Assign(SExpr target, int token);
		SExpr Arithmetic(int op, SExpr left, SExpr right);

		// Code generation
		void LoadInto(SExpr& e, int reg);
		int ToNextReg(SExpr& e);
		int ToAnyReg(SExpr& e);
		void Discard(SExpr& e);
		// Emits a jump taken when the condition is false; returns its position.
		int JumpIfFalse(SExpr& e);
		SExpr Constant(const CValue& value);
		void StoreTo(const SExpr& target, int valueReg);
		bool IsLValue(const SExpr& e) const;
		// Compiles the function whose parameter list starts at the current token, with its
		// default values evaluated here; leaves the closure in a new register.
		int CompileFunction(const std::string& name, bool bLambda);

		CSharedState* m_pShared;
		CLexer m_lexer;
		std::string m_sourceName;
		CFuncState* m_pFs = nullptr;
		int m_nesting = 0;
	};
}
