#pragma once

#include <string>
#include <vector>

#include "Function.h"
#include "Lexer.h"
#include "Table.h"

namespace Squirrel
{
	// What an expression is before it is placed in a register: where its value lives, or how
	// to fetch it, so that assignments, calls and conditions can use it in place.
	struct SExpr
	{
		enum EKind
		{
			kVoid,
			kReg,      // a value in register reg (a temporary)
			kLocal,    // the local variable in register reg
			kOuter,    // outer variable index
			kSlot,     // object register reg, key register key
			kSlotK,    // object register reg, key literal literal
			kEnv,      // an unresolved name: literal, looked up in 'this' then the root table
			kRoot,     // ::name: literal
			kConstant, // the value constant
			kCompare,  // reg <op> key, or reg <op> literal when bConstantOperand
		};

		EKind kind = kVoid;
		int reg = -1;
		int key = -1;
		int literal = -1;
		// The outer variable of kOuter; for a call's result, the position of its CALL.
		int index = -1;
		int op = 0;
		bool bConstantOperand = false;
		// The object of a slot is 'base': a call through it passes 'this'.
		bool bBase = false;
		CValue constant;

		static SExpr Reg(int reg)
		{
			SExpr e;
			e.kind = kReg;
			e.reg = reg;
			return e;
		}
	};

	// A local variable in scope.
	struct SLocal
	{
		CValue name;
		int reg;
		size_t info;
	};

	// A loop or switch being compiled: the jumps of its break and continue statements.
	struct SBreakable
	{
		std::vector<int> breaks;
		std::vector<int> continues;
		bool bLoop;
		int traps;
		size_t locals;
	};

	// The state of one function being compiled: its prototype, registers, scopes and loops.
	class CFuncState
	{
	public:
		// Registers a function may use; the rest of the byte is kept for "no register".
		static constexpr int kMaximumRegisters = 250;

		CFuncState(CSharedState* pShared, CFuncState* pParent, CLexer& lexer);

		CFunctionProto* Proto() const { return m_proto.Get(); }
		Ref<CFunctionProto> TakeProto() { return std::move(m_proto); }
		CFuncState* Parent() const { return m_pParent; }
		CSharedState* Shared() const { return m_pShared; }

		int Emit(int op, int a = 0, int b = 0, int c = 0, int d = 0);
		int Here() const { return int(m_proto->m_code.Size()); }
		SInstruction& At(int pc) { return m_proto->m_code[size_t(pc)]; }
		// Sets the jump at pc to land on target.
		void PatchJump(int pc, int target) { At(pc).d = target - (pc + 1); }
		void PatchJumpHere(int pc) { PatchJump(pc, Here()); }
		void SetLine(SQInteger line) { m_line = line; }

		int Literal(const SQObject& value);
		int StringLiteral(const std::string& text);

		int NewReg();
		int FreeRegister() const { return m_free; }
		void FreeTo(int reg) { m_free = reg; }
		// Releases the temporary registers an expression holds when they are on top.
		void FreeTemps(const SExpr& e);
		void FreeReg(int reg);
		bool IsTemp(int reg) const { return reg >= LocalRegisters(); }
		int LocalRegisters() const { return m_locals.empty() ? 0 : m_locals.back().reg + 1; }

		// Declares a local in the next free register (or reg).
		int DeclareLocal(const std::string& name);
		int DeclareLocal(const std::string& name, int reg);
		int FindLocal(const std::string& name) const;
		// The index of an outer variable of this function, found in the enclosing functions.
		int FindOuter(const std::string& name);
		void MarkCaptured(int reg);
		size_t LocalCount() const { return m_locals.size(); }
		// Ends the scope of the locals declared after count; closes their captured outers.
		void CloseScope(size_t count);
		bool HasCapturedFrom(size_t count) const;
		int FirstRegisterOf(size_t count) const;

		std::vector<SBreakable> m_breakables;
		int m_traps = 0;

	private:
		CSharedState* m_pShared;
		CFuncState* m_pParent;
		CLexer& m_lexer;
		Ref<CFunctionProto> m_proto;
		Ref<CTable> m_literalIndexes;
		std::vector<SLocal> m_locals;
		std::vector<bool> m_captured;
		int m_free = 0;
		SQInteger m_line = 0;
	};
}
