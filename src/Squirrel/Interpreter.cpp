// The interpreter loop: one dispatch per instruction through a table of labels, registers
// addressed from the frame base, fast paths for integers, floats, tables, arrays and instances
// inline, everything else through the operations of Operations.cpp. Script-to-script calls,
// returns, generator resumes and yields stay inside the loop; only host functions and
// metamethods run nested.

#include <cmath>

#include "Array.h"
#include "Class.h"
#include "Thread.h"

namespace Squirrel
{
	// Runs the frames above rootFrame until the root frame returns, yields or a host call asks to
	// suspend. A script error or allocation failure goes to HandleError. If a try block of a frame
	// at or above rootFrame catches it, the loop reenters Run at that frame's handler. Otherwise
	// the frames above rootFrame are unwound and the error leaves this call.
	void CThread::Execute(size_t rootFrame, bool bRaiseError)
	{
		// At the shared nesting limit, the frames already pushed above rootFrame are unwound
		// before raising, so the caller never sees a half-entered frame on top.
		if (m_pShared->m_nNativeNesting >= kMaximumNativeNesting)
		{
			while (m_frames.Size() > rootFrame)
				UnwindFrame();
			RaiseFormatted("stack overflow");
		}
		++m_nNativeNesting;
		++m_pShared->m_nNativeNesting;
		// Undoes both increments on every way out of Execute, including errors rethrown from the
		// catch blocks below.
		struct SNesting
		{
			int& thread;
			int& shared;
			~SNesting()
			{
				--thread;
				--shared;
			}
		} nesting{m_nNativeNesting, m_pShared->m_nNativeNesting};
		// Each pass reenters Run at whatever frame HandleError left on top.
		for (;;)
		{
			try
			{
				Run(rootFrame);
				return;
			}
			catch (const SScriptError&)
			{
				if (!HandleError(rootFrame, bRaiseError))
					throw;
			}
			catch (const std::bad_alloc&)
			{
				// An allocation failure becomes the shared out-of-memory value and is treated like
				// a script error. If nothing traps it, an SScriptError replaces the bad_alloc for
				// the caller.
				m_lastError = m_pShared->m_outOfMemory;
				m_bErrorReported = false;
				if (!HandleError(rootFrame, bRaiseError))
					throw SScriptError();
			}
		}
	}

	// Pops the top frame. A script frame's open outers are closed first. Its try blocks are those
	// whose frame index is at least the popped index. A generator running in it is killed, so it
	// is never resumed with a frame that no longer exists.
	void CThread::UnwindFrame()
	{
		SCallInfo& frame = m_frames.Back();
		size_t index = m_frames.Size() - 1;
		if (!(frame.flags & SCallInfo::kNative))
			CloseOuters(frame.base);
		while (!m_traps.Empty() && m_traps.Back().frame >= index)
			m_traps.Pop();
		if (frame.pGenerator)
			frame.pGenerator->Kill();
		PopFrame();
	}

	bool CThread::HandleError(size_t rootFrame, bool bRaiseError)
	{
		// Only try blocks of frames at or above rootFrame count. For example, with rootFrame 3 and
		// the top trap in frame 2, nothing is trapped here: frames are unwound down to size 3, and
		// the error travels on to the Execute that owns frame 2.
		bool bTrapped = !m_traps.Empty() && m_traps.Back().frame >= rootFrame;
		// The error handler runs once per error. It runs when no try block exists at all and
		// errors are to be raised, or when every exception is to be notified. m_bErrorReported
		// keeps outer Execute calls from reporting it again as it propagates.
		if (!m_bErrorReported && ((m_traps.Empty() && bRaiseError) || m_pShared->m_bNotifyAllExceptions))
		{
			m_bErrorReported = true;
			// Lifts m_top to the frame's top, so the handler's call is placed above the frame's
			// live registers.
			if (!m_frames.Empty() && m_top < m_frames.Back().top)
				m_top = m_frames.Back().top;
			CallErrorHandler(m_lastError);
		}
		if (bTrapped)
		{
			STrap trap = m_traps.Back();
			m_traps.Pop();
			// Pops every frame above the trap's own. For example, with 5 frames and trap.frame 2,
			// frames 4 and 3 go. Frame 2 then resumes at the handler with the error in register
			// reg.
			while (m_frames.Size() - 1 > trap.frame)
				UnwindFrame();
			SCallInfo& frame = m_frames.Back();
			frame.pc = trap.pHandler;
			m_pStack[frame.base + trap.reg] = m_lastError;
			m_top = frame.top;
			// Cleared so that an error thrown again from the catch block is reported anew.
			m_bErrorReported = false;
			return true;
		}
		while (m_frames.Size() > rootFrame)
			UnwindFrame();
		return false;
	}

	namespace
	{
		// Handles only integer against integer, and any numeric pair that includes a float. Every
		// other pairing, and any op outside the six comparisons, returns false and leaves the work
		// to CompareOp.
		inline bool FastCompare(int op, const SQObject& a, const SQObject& b, bool& result)
		{
			if (a.type == OT_INTEGER && b.type == OT_INTEGER)
			{
				SQInteger x = a.value.nInteger, y = b.value.nInteger;
				switch (op)
				{
					case OP_EQ: result = x == y; return true;
					case OP_NE: result = x != y; return true;
					case OP_LT: result = x < y; return true;
					case OP_LE: result = x <= y; return true;
					case OP_GT: result = x > y; return true;
					case OP_GE: result = x >= y; return true;
				}
			}
			// The integer side is widened to float. For example, 3 < 2.5 compares 3.0 with 2.5 and
			// yields false.
			if ((a.type & b.type & SQ_TYPEFLAG_NUMERIC) && (a.type == OT_FLOAT || b.type == OT_FLOAT))
			{
				SQFloat x = a.type == OT_INTEGER ? SQFloat(a.value.nInteger) : a.value.fFloat;
				SQFloat y = b.type == OT_INTEGER ? SQFloat(b.value.nInteger) : b.value.fFloat;
				switch (op)
				{
					case OP_EQ: result = x == y; return true;
					case OP_NE: result = x != y; return true;
					case OP_LT: result = x < y; return true;
					case OP_LE: result = x <= y; return true;
					case OP_GT: result = x > y; return true;
					case OP_GE: result = x >= y; return true;
				}
			}
			return false;
		}

		// Integer + - * / % into result, wrapping like the machine; false leaves the rest (zero
		// and -1 divisors) to the slow path, which raises or wraps as it should.
		inline bool FastIntegerArith(int op, SQInteger a, SQInteger b, CValue& result)
		{
			// Ops 0 to 4 are +, -, *, / and %. The first three run on unsigned 64 bits, so
			// overflow wraps instead of being undefined: INT64_MAX + 1 gives INT64_MIN.
			uint64_t x = uint64_t(a), y = uint64_t(b);
			if (op < 3)
			{
				result.SetInteger(SQInteger(op == 0 ? x + y : op == 1 ? x - y : x * y));
				return true;
			}
			// A divisor of 0 cannot divide, and INT64_MIN / -1 overflows, so both go to the slow
			// path. The remainder is a - (a/b)*b, which truncates toward zero: for -7 % 2 the
			// quotient is -3 and the result is -7 - (-6) = -1.
			if (b > 0 || b < -1)
			{
				SQInteger quotient = a / b;
				result.SetInteger(op == 3 ? quotient : a - quotient * b);
				return true;
			}
			return false;
		}

		// The field or class value of an instance named by a string key, or null. A weak
		// reference is left to the slow path, which reads its target.
		inline const CValue* InstanceMember(CInstance* pInstance, CString* pKey)
		{
			// A member entry is an integer that encodes a kind and an index. Fields read the
			// instance's slot; other kinds read the class's value at that index.
			CValue* pMember = pInstance->Class()->Members()->FindString(pKey);
			if (!pMember)
				return nullptr;
			SQInteger member = pMember->Integer();
			const CValue* pValue = CClass::MemberKind(member) == CClass::kField
				? &pInstance->Field(CClass::MemberIndex(member))
				: &pInstance->Class()->ClassValue(CClass::MemberIndex(member)).value;
			return pValue->type == OT_WEAKREF ? nullptr : pValue;
		}
	}

	// A closure bound to a root table uses that table while its target is not null. Otherwise it
	// uses the thread's root table.
	CValue CThread::RootTableOf(CClosure* pClosure)
	{
		CValue root = pClosure->m_root ? pClosure->m_root->Target() : CValue();
		return root.IsNull() ? m_root : root;
	}

	// Every handler ends with DISPATCH, a computed goto, which skips destructors: values a
	// handler names live in an inner block that closes before it dispatches.
	void CThread::Run(size_t rootFrame)
	{
		// Indexed by opcode, so the order must follow the opcode numbering. Runs of one label,
		// such as five L_ARITH, are opcode families whose handler recovers the operation by
		// subtracting the family's first opcode from i.op.
		static const void* const kLabels[OP_COUNT] = {&&L_LOAD, &&L_LOADINT, &&L_LOADFLOAT, &&L_LOADBOOL, &&L_LOADNULLS,
			&&L_LOADROOT, &&L_MOVE, &&L_GETOUTER, &&L_SETOUTER, &&L_GETBASE, &&L_NEWTABLE, &&L_NEWARRAY, &&L_APPEND,
			&&L_NEWSLOT, &&L_NEWSLOTK, &&L_NEWMEMBER, &&L_CLASS, &&L_CLOSURE, &&L_GET, &&L_GETK, &&L_SET, &&L_SETK,
			&&L_GETENV, &&L_SETENV, &&L_NEWSLOTENV, &&L_GETROOT, &&L_SETROOT, &&L_NEWSLOTROOT, &&L_DELETE, &&L_PREPCALL,
			&&L_PREPCALLK, &&L_PREPCALLENV, &&L_CALL, &&L_TAILCALL, &&L_RETURN, &&L_YIELD, &&L_RESUME, &&L_ARITH, &&L_ARITH,
			&&L_ARITH, &&L_ARITH, &&L_ARITH, &&L_ARITHK, &&L_ARITHK, &&L_ARITHK, &&L_ARITHK, &&L_ARITHK, &&L_INC,
			&&L_BITWISE, &&L_BITWISE, &&L_BITWISE, &&L_BITWISE, &&L_BITWISE, &&L_BITWISE, &&L_NEG, &&L_NOT, &&L_BNOT,
			&&L_TYPEOF, &&L_CLONE, &&L_COMPARE, &&L_COMPARE, &&L_COMPARE, &&L_COMPARE, &&L_COMPARE, &&L_COMPARE, &&L_CMP3,
			&&L_IN, &&L_INSTANCEOF, &&L_JMP, &&L_JZ, &&L_JNZ, &&L_JCMP, &&L_JCMPK, &&L_FOREACH, &&L_PUSHTRAP, &&L_POPTRAP,
			&&L_THROW, &&L_CLOSE};
		// While a debug hook listens every instruction passes through L_HOOK first.
		static const void* const kHookLabels[OP_COUNT] = {
#define HOOK4 &&L_HOOK, &&L_HOOK, &&L_HOOK, &&L_HOOK
			HOOK4, HOOK4, HOOK4, HOOK4, HOOK4, HOOK4, HOOK4, HOOK4, HOOK4, HOOK4, HOOK4, HOOK4, HOOK4, HOOK4, HOOK4, HOOK4,
			HOOK4, HOOK4, HOOK4, &&L_HOOK, &&L_HOOK
#undef HOOK4
		};
		static_assert(sizeof(kHookLabels) == sizeof(kLabels));
		// Switched only in LOAD_FRAME and RELOAD, so a hook enabled mid-frame takes effect at the
		// next reload.
		const void* const* labels = kLabels;

		// These cache the top frame. They must be refreshed after anything that can run script
		// code or change the frame stack, which is why slow paths call RELOAD or LOAD_FRAME before
		// writing a register.
		SCallInfo* ci;
		const SInstruction* pc;
		CValue* R;
		const CValue* K;
		CClosure* pClosure;
		SInstruction i;
		// Call state shared by CALL and the TAILCALL that cannot replace its frame.
		int64_t callSlot, callCount, callTarget;

// Used when a different frame is now on top, after a call, return, yield or resume. It takes that
// frame's saved pc, closure and literals.
#define LOAD_FRAME()                                                                                                       \
	do                                                                                                                     \
	{                                                                                                                      \
		ci = &m_frames.Back();                                                                                             \
		pc = ci->pc;                                                                                                       \
		R = m_pStack + ci->base;                                                                                           \
		pClosure = static_cast<CClosure*>(ci->pFunction);                                                                  \
		K = pClosure->Proto()->m_literals.Data();                                                                          \
		labels = HooksActive() ? kHookLabels : kLabels;                                                                    \
	} while (0)
// Stores the position before anything that can raise, allocate or call out, so error positions and
// hooks see the current instruction. The local pc is already one past it.
#define SAVE_PC() (ci->pc = pc)
// The frame is unchanged, but the register pointer is recomputed from m_pStack. The local pc is
// kept.
#define RELOAD()                                                                                                           \
	do                                                                                                                     \
	{                                                                                                                      \
		ci = &m_frames.Back();                                                                                             \
		R = m_pStack + ci->base;                                                                                           \
		labels = HooksActive() ? kHookLabels : kLabels;                                                                    \
	} while (0)
// pc advances before the jump, so jump offsets in handlers count from the next instruction.
#define DISPATCH()                                                                                                         \
	do                                                                                                                     \
	{                                                                                                                      \
		i = *pc++;                                                                                                         \
		goto* labels[i.op];                                                                                                \
	} while (0)

		LOAD_FRAME();
		DISPATCH();

	// pc - 1 is the instruction just fetched. The line event fires only when the line changes and
	// the prototype wants line events. The handler is then entered through kLabels, so the
	// instruction runs once and is not hooked a second time.
	L_HOOK:
	{
		int line = pClosure->Proto()->LineOf(pc - 1);
		if (line != ci->line && pClosure->Proto()->m_bLineEvents)
		{
			ci->line = line;
			SAVE_PC();
			CallDebugHook('l', line);
			RELOAD();
		}
		goto* kLabels[i.op];
	}

	L_LOAD:
		R[i.a] = K[i.d];
		DISPATCH();
	L_LOADINT:
		R[i.a].SetInteger(i.d);
		DISPATCH();
	L_LOADFLOAT:
	{
		SQFloat f;
		// The float is stored bit for bit in d. memcpy reinterprets those bits without breaking
		// aliasing rules.
		memcpy(&f, &i.d, sizeof f);
		R[i.a].SetFloat(f);
		DISPATCH();
	}
	L_LOADBOOL:
		R[i.a].SetBool(i.b != 0);
		DISPATCH();
	L_LOADNULLS:
		// Clears b consecutive registers, starting at register a.
		for (int k = 0; k < i.b; ++k)
			R[i.a + k].SetNull();
		DISPATCH();
	L_LOADROOT:
		R[i.a] = RootTableOf(pClosure);
		DISPATCH();
	L_MOVE:
		R[i.a] = R[i.b];
		DISPATCH();
	L_GETOUTER:
		R[i.a] = *pClosure->Outer(i.b)->m_pValue;
		DISPATCH();
	L_SETOUTER:
		*pClosure->Outer(i.a)->m_pValue = R[i.b];
		DISPATCH();
	L_GETBASE:
		R[i.a] = CValue(pClosure->m_base.Get());
		DISPATCH();

	L_NEWTABLE:
		SAVE_PC();
		// The pc is saved before allocating, so a bad_alloc reaches HandleError with this
		// instruction as the position.
		R[i.a] = CValue(CTable::Create(m_pShared, size_t(i.d)));
		DISPATCH();
	L_NEWARRAY:
		SAVE_PC();
		{
			Ref<CArray> pArray(CArray::Create(m_pShared, 0));
			pArray->Values().Reserve(size_t(i.d));
			R[i.a] = CValue(pArray);
		}
		DISPATCH();
	L_APPEND:
		SAVE_PC();
		if (R[i.a].type != OT_ARRAY)
			RaiseInvalidBytecode();
		R[i.a].Array()->Values().Push(R[i.b]);
		DISPATCH();
	L_NEWSLOT:
		SAVE_PC();
		{
			// Operands are copied out, since NewSlot may run script code that overwrites or moves
			// these registers.
			CValue self = R[i.a], key = R[i.b], value = R[i.c];
			NewSlot(self, key, value, false);
		}
		RELOAD();
		DISPATCH();
	L_NEWSLOTK:
		SAVE_PC();
		{
			CValue self = R[i.a], value = R[i.c];
			NewSlot(self, K[i.d], value, false);
		}
		RELOAD();
		DISPATCH();
	L_NEWMEMBER:
		SAVE_PC();
		{
			CValue self = R[i.a], key = R[i.b], value = R[i.c];
			CValue attributes;
			// d packs the attributes register in its low byte when kMemberHasAttributes is set,
			// plus the static flag. When the class has an MT_NEWMEMBER metamethod, that call
			// replaces the default insertion and the attribute store.
			if (i.d & kMemberHasAttributes)
				attributes = R[i.d & 0xFF];
			bool bStatic = (i.d & kMemberIsStatic) != 0;
			if (self.type != OT_CLASS)
				RaiseInvalidBytecode();
			CClass* pClass = self.Class();
			CValue meta = pClass->MetaMethod(MT_NEWMEMBER);
			if (!meta.IsNull())
				CallWith(meta, self, {key, value, attributes, CValue::Bool(bStatic)});
			else
			{
				NewSlot(self, key, value, bStatic);
				if (i.d & kMemberHasAttributes)
				{
					if (CValue* pAttributes = pClass->Attributes(key))
						*pAttributes = attributes;
				}
			}
		}
		RELOAD();
		DISPATCH();
	L_CLASS:
		SAVE_PC();
		{
			CValue base, attributes;
			if (i.b != kNoRegister)
			{
				base = R[i.b];
				// The base must be a class. After the class is created, the base's MT_INHERITED
				// metamethod is called with the new class and its attributes. The register is
				// written only after RELOAD.
				if (base.type != OT_CLASS)
					RaiseFormatted("trying to inherit from a %s", TypeName(base.type));
			}
			if (i.c != kNoRegister)
				attributes = R[i.c];
			CValue newClass(CClass::Create(m_pShared, base.IsNull() ? nullptr : base.Class()));
			newClass.Class()->m_attributes = attributes;
			if (!base.IsNull())
			{
				CValue meta = base.Class()->MetaMethod(MT_INHERITED);
				if (!meta.IsNull())
					CallWith(meta, newClass, {attributes});
			}
			RELOAD();
			R[i.a] = std::move(newClass);
		}
		DISPATCH();
	L_CLOSURE:
		SAVE_PC();
		{
			// d indexes the enclosing prototype's nested functions. c optionally names the
			// environment register. The frame base and b go to NewClosure.
			CFunctionProto* pProto = pClosure->Proto()->m_functions[size_t(i.d)].As<CFunctionProto>();
			CValue env;
			if (i.c != kNoRegister)
				env = R[i.c];
			CValue closure = NewClosure(pProto, ci->base, i.b, i.c != kNoRegister ? &env : nullptr);
			RELOAD();
			R[i.a] = std::move(closure);
		}
		DISPATCH();

	L_GET:
	{
		CValue& self = R[i.b];
		const CValue& key = R[i.c];
		// Fast path: an in-range integer index into an array, or a string key found directly in a
		// table. Weak references and misses take the GetOrRaise path below.
		if (self.type == OT_ARRAY && key.type == OT_INTEGER)
		{
			CArray* pArray = self.Array();
			SQInteger index = key.Integer();
			// The sign test must come before the cast, since -1 as size_t would be a huge index.
			if (index >= 0 && size_t(index) < pArray->Size() && (*pArray)[size_t(index)].type != OT_WEAKREF)
			{
				R[i.a] = (*pArray)[size_t(index)];
				DISPATCH();
			}
		}
		else if (self.type == OT_TABLE && key.type == OT_STRING)
		{
			CValue* pValue = self.Table()->FindString(key.String());
			if (pValue && pValue->type != OT_WEAKREF)
			{
				R[i.a] = *pValue;
				DISPATCH();
			}
		}
	}
		SAVE_PC();
		{
			CValue self = R[i.b], key = R[i.c], result;
			GetOrRaise(self, key, result);
			RELOAD();
			R[i.a] = std::move(result);
		}
		DISPATCH();
	L_GETK:
	{
		CValue& self = R[i.b];
		CString* pKey = K[i.d].String();
		if (self.type == OT_TABLE)
		{
			CValue* pValue = self.Table()->FindString(pKey);
			if (pValue && pValue->type != OT_WEAKREF)
			{
				R[i.a] = *pValue;
				DISPATCH();
			}
		}
		else if (self.type == OT_INSTANCE)
		{
			if (const CValue* pValue = InstanceMember(self.Instance(), pKey))
			{
				R[i.a] = *pValue;
				DISPATCH();
			}
		}
	}
		SAVE_PC();
		{
			CValue self = R[i.b], result;
			GetOrRaise(self, K[i.d], result);
			RELOAD();
			R[i.a] = std::move(result);
		}
		DISPATCH();
	L_SET:
	{
		CValue& self = R[i.a];
		const CValue& key = R[i.b];
		// Only existing array elements and existing table slots are overwritten here. A missing
		// key goes to SetOrRaise, which decides whether it may be created.
		if (self.type == OT_ARRAY && key.type == OT_INTEGER)
		{
			CArray* pArray = self.Array();
			SQInteger index = key.Integer();
			if (index >= 0 && size_t(index) < pArray->Size())
			{
				(*pArray)[size_t(index)] = R[i.c];
				DISPATCH();
			}
		}
		else if (self.type == OT_TABLE && key.type == OT_STRING)
		{
			if (CValue* pValue = self.Table()->FindString(key.String()))
			{
				*pValue = R[i.c];
				DISPATCH();
			}
		}
	}
		SAVE_PC();
		{
			CValue self = R[i.a], key = R[i.b], value = R[i.c];
			SetOrRaise(self, key, value);
		}
		RELOAD();
		DISPATCH();
	L_SETK:
	{
		CValue& self = R[i.a];
		CString* pKey = K[i.d].String();
		if (self.type == OT_TABLE)
		{
			if (CValue* pValue = self.Table()->FindString(pKey))
			{
				*pValue = R[i.c];
				DISPATCH();
			}
		}
		else if (self.type == OT_INSTANCE)
		{
			CInstance* pInstance = self.Instance();
			CValue* pMember = pInstance->Class()->Members()->FindString(pKey);
			// On an instance only field members are written in place. Class values and unknown
			// names take the slow path.
			if (pMember && CClass::MemberKind(pMember->Integer()) == CClass::kField)
			{
				pInstance->Field(CClass::MemberIndex(pMember->Integer())) = R[i.c];
				DISPATCH();
			}
		}
	}
		SAVE_PC();
		{
			CValue self = R[i.a], value = R[i.c];
			SetOrRaise(self, K[i.d], value);
		}
		RELOAD();
		DISPATCH();
	L_GETENV:
	L_PREPCALLENV:
	{
		// GETENV and PREPCALLENV share this code. The name is looked up on 'this' in R[0], in
		// place only for a table without a delegate or for an instance. The slow path tries Get on
		// 'this', then on the root table, and raises if neither has the key. PREPCALLENV also
		// stores 'this' in R[a+1].
		CValue& self = R[0];
		const CValue* pValue = nullptr;
		// A plain table as 'this' (usually the root table itself), or the instance a method
		// runs on: its own slot or member wins.
		if (self.type == OT_TABLE && !self.Table()->Delegate())
			pValue = self.Table()->FindString(K[i.d].String());
		else if (self.type == OT_INSTANCE)
			pValue = InstanceMember(self.Instance(), K[i.d].String());
		if (pValue && pValue->type != OT_WEAKREF)
		{
			if (i.op == OP_PREPCALLENV)
				R[i.a + 1] = self;
			R[i.a] = *pValue;
			DISPATCH();
		}
	}
		SAVE_PC();
		{
			CValue self = R[0], result;
			if (!Get(self, K[i.d], result) && !Get(RootTableOf(pClosure), K[i.d], result))
				RaiseIndexMissing(K[i.d]);
			RELOAD();
			if (i.op == OP_PREPCALLENV)
				R[i.a + 1] = std::move(self);
			R[i.a] = std::move(result);
		}
		DISPATCH();
	L_SETENV:
	{
		CValue& self = R[0];
		CString* pKey = K[i.d].String();
		// A found field or existing slot of 'this' is overwritten. Otherwise Set is tried on
		// 'this', and on failure SetOrRaise is applied to the root table.
		if (self.type == OT_INSTANCE)
		{
			CInstance* pInstance = self.Instance();
			CValue* pMember = pInstance->Class()->Members()->FindString(pKey);
			if (pMember && CClass::MemberKind(pMember->Integer()) == CClass::kField)
			{
				pInstance->Field(CClass::MemberIndex(pMember->Integer())) = R[i.a];
				DISPATCH();
			}
		}
		else if (self.type == OT_TABLE)
		{
			if (CValue* pValue = self.Table()->FindString(pKey))
			{
				*pValue = R[i.a];
				DISPATCH();
			}
		}
	}
		SAVE_PC();
		{
			CValue self = R[0], value = R[i.a];
			if (!Set(self, K[i.d], value))
				SetOrRaise(RootTableOf(pClosure), K[i.d], value);
		}
		RELOAD();
		DISPATCH();
	L_NEWSLOTENV:
		// Always creates the slot in 'this', never in the root table.
		SAVE_PC();
		{
			CValue self = R[0], value = R[i.a];
			NewSlot(self, K[i.d], value, false);
		}
		RELOAD();
		DISPATCH();
	L_GETROOT:
		SAVE_PC();
		{
			CValue result;
			GetOrRaise(RootTableOf(pClosure), K[i.d], result);
			RELOAD();
			R[i.a] = std::move(result);
		}
		DISPATCH();
	L_SETROOT:
	L_NEWSLOTROOT:
		// SETROOT and NEWSLOTROOT share the setup, and i.op picks between assigning and creating.
		SAVE_PC();
		{
			CValue root = RootTableOf(pClosure), value = R[i.a];
			if (i.op == OP_SETROOT)
				SetOrRaise(root, K[i.d], value);
			else
				NewSlot(root, K[i.d], value, false);
		}
		RELOAD();
		DISPATCH();
	L_DELETE:
		SAVE_PC();
		{
			CValue self = R[i.b], key = R[i.c], old;
			// The removed value is returned into R[a].
			DeleteSlot(self, key, old);
			RELOAD();
			R[i.a] = std::move(old);
		}
		DISPATCH();

	L_PREPCALL:
		SAVE_PC();
		{
			// This lays out a method call: the function in R[a] and the object in R[a+1], which
			// becomes R[0] of the callee.
			CValue self = R[i.b], key = R[i.c], result;
			GetOrRaise(self, key, result);
			RELOAD();
			R[i.a] = std::move(result);
			R[i.a + 1] = std::move(self);
		}
		DISPATCH();
	L_PREPCALLK:
	{
		CValue& self = R[i.b];
		CString* pKey = K[i.d].String();
		// The object goes to R[a+1] first: R[a] may be the object's own register.
		if (self.type == OT_INSTANCE)
		{
			if (const CValue* pValue = InstanceMember(self.Instance(), pKey))
			{
				R[i.a + 1] = self;
				R[i.a] = *pValue;
				DISPATCH();
			}
		}
		else if (self.type == OT_TABLE)
		{
			CValue* pValue = self.Table()->FindString(pKey);
			if (pValue && pValue->type != OT_WEAKREF)
			{
				R[i.a + 1] = self;
				R[i.a] = *pValue;
				DISPATCH();
			}
		}
	}
		SAVE_PC();
		{
			CValue self = R[i.b], result;
			GetOrRaise(self, K[i.d], result);
			RELOAD();
			R[i.a] = std::move(result);
			R[i.a + 1] = std::move(self);
		}
		DISPATCH();
	L_CALL:
		// The callee is in R[b] and its arguments follow it. A nonzero d discards the result by
		// using target -1.
		callSlot = ci->base + i.b;
		callCount = i.c;
		callTarget = i.d ? -1 : ci->base + i.a;
	// Reached from CALL and from a TAILCALL that cannot reuse its frame, with callSlot, callCount
	// and callTarget already set.
	L_DOCALL:
		SAVE_PC();
		switch (m_pStack[callSlot].type)
		{
			case OT_CLOSURE:
			{
				CClosure* pCallee = m_pStack[callSlot].Closure();
				CFunctionProto* pProto = pCallee->Proto();
				// The callee's frame starts one past the callee slot, so its R[0] is the first
				// value after the function.
				int64_t base = callSlot + 1;
				int64_t top = base + pProto->m_nStackSize;
				// The common call enters here: exact arguments, nothing to prepare, room enough.
				if (callCount == pProto->m_nParameters && !pProto->m_bVarargs && !pProto->m_bGenerator && !pCallee->m_env &&
					top < m_stackCapacity && m_frames.Size() < m_frames.Capacity() && m_frames.Size() < kMaximumFrames &&
					!m_bHooksActive && --m_pShared->m_operationsLeft > 0)
				{
					m_frames.Emplace(SCallInfo{pProto->m_code.Data(), pCallee, nullptr, base, top, callTarget, 0, -1});
					m_top = top;
					if (top > m_highWater)
						m_highWater = top;
					ci = &m_frames.Back();
					pc = pProto->m_code.Data();
					R = m_pStack + base;
					pClosure = pCallee;
					K = pProto->m_literals.Data();
					DISPATCH();
				}
				// A false result means no new script frame is on top, so only the current frame's
				// pointers are refreshed.
				if (EnterScriptFrame(pCallee, base, callCount, callTarget, 0))
					LOAD_FRAME();
				else
					RELOAD();
				DISPATCH();
			}
			case OT_NATIVECLOSURE:
				// The host function runs nested. If it requested a suspend, Run returns to Execute
				// and remembers where the eventual result goes.
				CallNative(m_pStack[callSlot].NativeClosure(), callSlot + 1, callCount, callTarget);
				if (m_bSuspendRequested)
				{
					m_suspendTarget = callTarget;
					return;
				}
				RELOAD();
				m_top = ci->top;
				DISPATCH();
			case OT_CLASS:
			{
				// Calling a class creates an instance in callSlot + 1 and puts the constructor in
				// the callee slot. A script constructor is entered with kConstructor, so its
				// return yields the instance. A native constructor's result is dropped, and the
				// instance is written to the target instead.
				bool bEntered = false;
				{
					CClass* pClass = m_pStack[callSlot].Class();
					CValue instance(CInstance::Create(m_pShared, pClass));
					CValue constructor = pClass->Constructor();
					m_pStack[callSlot + 1] = instance;
					if (constructor.type == OT_CLOSURE)
					{
						m_pStack[callSlot] = constructor;
						bEntered = EnterScriptFrame(constructor.Closure(), callSlot + 1, callCount, callTarget,
							SCallInfo::kConstructor);
					}
					else if (constructor.type == OT_NATIVECLOSURE)
					{
						m_pStack[callSlot] = constructor;
						CallNative(constructor.NativeClosure(), callSlot + 1, callCount, -1);
					}
					if (!bEntered && callTarget >= 0)
						m_pStack[callTarget] = std::move(instance);
				}
				if (bEntered)
				{
					LOAD_FRAME();
					DISPATCH();
				}
				RELOAD();
				m_top = ci->top;
				DISPATCH();
			}
			default:
			{
				// Copied, since CallOther may overwrite the callee slot.
				CValue function = m_pStack[callSlot];
				CallOther(function, callSlot + 1, callCount, callTarget);
			}
				RELOAD();
				m_top = ci->top;
				DISPATCH();
		}
	L_TAILCALL:
	{
		CValue& function = R[i.b];
		// The frame is reused only for a script closure that is not a generator, from a frame that
		// is neither a generator nor a constructor. Otherwise an ordinary call runs with R[b] as
		// its target.
		if (function.type == OT_CLOSURE && !ci->pGenerator && !(ci->flags & SCallInfo::kConstructor) &&
			!function.Closure()->Proto()->m_bGenerator)
		{
			SAVE_PC();
			CFunctionProto* pProto = function.Closure()->Proto();
			// Checked while the caller's frame still shows where the call is.
			if (i.c < pProto->m_nParameters - pProto->m_nDefaults || (!pProto->m_bVarargs && i.c > pProto->m_nParameters))
				RaiseParameterCount(function.Closure(), i.c);
			int64_t base = ci->base;
			// Only the head of the open list is tested. When it points into this frame, the outers
			// from the base upward are closed.
			if (m_pOpenOuters && m_pOpenOuters->m_pValue >= R)
				CloseOuters(base);
			size_t index = m_frames.Size() - 1;
			while (!m_traps.Empty() && m_traps.Back().frame >= index)
				m_traps.Pop();
			uint32_t flags = ci->flags;
			int64_t target = ci->target;
			// The callee and its arguments take the place of the caller's frame.
			for (int k = 0; k <= i.c; ++k)
				m_pStack[base - 1 + k] = std::move(R[i.b + k]);
			CClosure* pCallee = m_pStack[base - 1].Closure();
			// The callee takes over the caller's flags and target, so its return lands where the
			// caller's would have.
			PopFrame();
			EnterScriptFrame(pCallee, base, i.c, target, flags);
			LOAD_FRAME();
			DISPATCH();
		}
	}
		callSlot = ci->base + i.b;
		callCount = i.c;
		callTarget = ci->base + i.b;
		goto L_DOCALL;
	L_RETURN:
	{
		if (HooksActive())
		{
			SAVE_PC();
			CallDebugHook('r', 0);
			RELOAD();
		}
		// Kept, because PopFrame discards the frame that ci points to.
		uint32_t flags = ci->flags;
		{
			// Outers close first: they copy the frame's values, which the result may take.
			if (m_pOpenOuters && m_pOpenOuters->m_pValue >= R)
				CloseOuters(ci->base);
			CValue result;
			// A constructor returns R[0], the instance. With b zero, the result stays null.
			if (flags & SCallInfo::kConstructor)
				result = R[0];
			else if (i.b)
				result = std::move(R[i.a]);
			size_t index = m_frames.Size() - 1;
			while (!m_traps.Empty() && m_traps.Back().frame >= index)
				m_traps.Pop();
			if (ci->pGenerator)
				ci->pGenerator->Kill();
			int64_t target = ci->target;
			PopFrame();
			// A generator that finishes under foreach writes no value; the loop ends by the jump
			// below.
			if (!(flags & SCallInfo::kForeach) && target >= 0)
				m_pStack[target] = std::move(result);
		}
		// The frame was entered by Execute, so control returns to it.
		if (flags & SCallInfo::kRoot)
			return;
		LOAD_FRAME();
		m_top = ci->top;
		// A generator that ends ends the foreach that resumed it.
		if (flags & SCallInfo::kForeach)
			pc += pc[-1].d;
		DISPATCH();
	}
	L_YIELD:
	{
		// SuspendGenerator stores and removes the frame. The yielded value, or null when b is 0,
		// goes to the resumer's target.
		CGenerator* pGenerator = ci->pGenerator;
		SAVE_PC();
		if (!pGenerator)
			RaiseFormatted("cannot yield outside a generator");
		uint32_t flags = ci->flags;
		{
			CValue result;
			if (i.b)
				result = R[i.a];
			int64_t target = ci->target;
			SuspendGenerator(pGenerator);
			if (target >= 0)
				m_pStack[target] = std::move(result);
		}
		if (flags & SCallInfo::kRoot)
			return;
		LOAD_FRAME();
		m_top = ci->top;
		DISPATCH();
	}
	L_RESUME:
		SAVE_PC();
		if (R[i.b].type != OT_GENERATOR)
			RaiseFormatted("trying to resume a '%s',only generators can be resumed", TypeName(R[i.b].type));
		// The resumed generator's frame is pushed, and its next yield or return writes into R[a].
		EnterGenerator(R[i.b].Generator(), ci->base + i.a, 0);
		LOAD_FRAME();
		DISPATCH();

	L_ARITH:
	{
		const CValue& a = R[i.b];
		const CValue& b = R[i.c];
		int op = i.op - OP_ADD;
		if (a.type == OT_INTEGER && b.type == OT_INTEGER && FastIntegerArith(op, a.Integer(), b.Integer(), R[i.a]))
			DISPATCH();
		// Floats take the fast path only for + - * /. Float %, mixed types and other operands go
		// to Arith.
		if (a.type == OT_FLOAT && b.type == OT_FLOAT && op < 4)
		{
			SQFloat x = a.Float(), y = b.Float();
			R[i.a].SetFloat(op == 0 ? x + y : op == 1 ? x - y : op == 2 ? x * y : x / y);
			DISPATCH();
		}
	}
		SAVE_PC();
		{
			CValue x = R[i.b], y = R[i.c], result;
			Arith(i.op - OP_ADD, x, y, result);
			RELOAD();
			R[i.a] = std::move(result);
		}
		DISPATCH();
	L_ARITHK:
	{
		const CValue& a = R[i.b];
		const CValue& b = K[i.d];
		int op = i.op - OP_ADDK;
		if (a.type == OT_INTEGER && b.type == OT_INTEGER && FastIntegerArith(op, a.Integer(), b.Integer(), R[i.a]))
			DISPATCH();
	}
		SAVE_PC();
		{
			CValue x = R[i.b], result;
			Arith(i.op - OP_ADDK, x, K[i.d], result);
			RELOAD();
			R[i.a] = std::move(result);
		}
		DISPATCH();
	L_INC:
	{
		CValue& a = R[i.b];
		// c holds a signed 8-bit step, so 0xFF means -1. Integers wrap through unsigned
		// arithmetic, and any other type goes to Arith as an addition.
		int step = int8_t(i.c);
		if (a.type == OT_INTEGER)
		{
			R[i.a].SetInteger(SQInteger(uint64_t(a.Integer()) + uint64_t(int64_t(step))));
			DISPATCH();
		}
		if (a.type == OT_FLOAT)
		{
			R[i.a].SetFloat(a.Float() + SQFloat(step));
			DISPATCH();
		}
	}
		SAVE_PC();
		{
			CValue x = R[i.b], result;
			Arith(0, x, CValue::Integer(int8_t(i.c)), result);
			RELOAD();
			R[i.a] = std::move(result);
		}
		DISPATCH();
	L_BITWISE:
		SAVE_PC();
		{
			CValue result;
			// The operation index is i.op minus OP_BAND.
			Bitwise(i.op - OP_BAND, R[i.b], R[i.c], result);
			R[i.a] = std::move(result);
		}
		DISPATCH();
	L_NEG:
		SAVE_PC();
		{
			CValue x = R[i.b], result;
			Negate(x, result);
			RELOAD();
			R[i.a] = std::move(result);
		}
		DISPATCH();
	L_NOT:
		R[i.a].SetBool(IsFalse(R[i.b]));
		DISPATCH();
	L_BNOT:
		if (R[i.b].type != OT_INTEGER)
		{
			SAVE_PC();
			RaiseFormatted("attempt to perform a bitwise op on a %s", TypeName(R[i.b].type));
		}
		R[i.a].SetInteger(~R[i.b].Integer());
		DISPATCH();
	L_TYPEOF:
		SAVE_PC();
		{
			CValue x = R[i.b];
			CValue result = TypeOf(x);
			RELOAD();
			R[i.a] = std::move(result);
		}
		DISPATCH();
	L_CLONE:
		SAVE_PC();
		{
			CValue x = R[i.b];
			CValue result = Clone(x);
			RELOAD();
			R[i.a] = std::move(result);
		}
		DISPATCH();
	L_COMPARE:
	{
		bool result;
		// Here the opcode itself names the comparison.
		if (!FastCompare(i.op, R[i.b], R[i.c], result))
		{
			SAVE_PC();
			{
				CValue x = R[i.b], y = R[i.c];
				result = CompareOp(i.op, x, y);
			}
			RELOAD();
		}
		R[i.a].SetBool(result);
		DISPATCH();
	}
	L_CMP3:
	{
		SAVE_PC();
		SQInteger result;
		{
			CValue x = R[i.b], y = R[i.c];
			result = Compare(x, y);
		}
		RELOAD();
		R[i.a].SetInteger(result);
		DISPATCH();
	}
	L_IN:
		SAVE_PC();
		// The key is in R[b] and the container in R[c].
		R[i.a].SetBool(Exists(R[i.c], R[i.b]));
		DISPATCH();
	L_INSTANCEOF:
		SAVE_PC();
		R[i.a].SetBool(InstanceOf(R[i.b], R[i.c]));
		DISPATCH();

	L_JMP:
		// Only backward jumps call CountOperation, so each loop iteration is counted once and
		// forward branches cost nothing.
		if (i.d < 0)
		{
			SAVE_PC();
			CountOperation();
		}
		pc += i.d;
		DISPATCH();
	L_JZ:
		if (IsFalse(R[i.a]))
			pc += i.d;
		DISPATCH();
	L_JNZ:
		if (!IsFalse(R[i.a]))
			pc += i.d;
		DISPATCH();
	L_JCMP:
	{
		bool result;
		// a names the comparison, and the jump is taken when it is false. For example, with OP_LT,
		// 1 < 2 is true and execution falls through.
		if (!FastCompare(i.a, R[i.b], R[i.c], result))
		{
			SAVE_PC();
			{
				CValue x = R[i.b], y = R[i.c];
				result = CompareOp(i.a, x, y);
			}
			RELOAD();
		}
		if (!result)
			pc += i.d;
		DISPATCH();
	}
	L_JCMPK:
	{
		bool result;
		if (!FastCompare(i.a, R[i.b], K[i.c], result))
		{
			SAVE_PC();
			{
				CValue x = R[i.b];
				result = CompareOp(i.a, x, K[i.c]);
			}
			RELOAD();
		}
		if (!result)
			pc += i.d;
		DISPATCH();
	}
	L_FOREACH:
	{
		// Registers: a holds the container, a+1 the iterator, a+2 the generator count; b and b+1
		// receive the key and value. For an array, the iterator is the next index, and a
		// non-integer counts as 0. A length-2 array yields indices 0 and 1, then jumps out at 2.
		CValue& container = R[i.a];
		if (container.type == OT_ARRAY)
		{
			CArray* pArray = container.Array();
			CValue& iterator = R[i.a + 1];
			SQInteger index = iterator.type == OT_INTEGER ? iterator.Integer() : 0;
			if (size_t(index) >= pArray->Size())
			{
				pc += i.d;
				DISPATCH();
			}
			const CValue& item = (*pArray)[size_t(index)];
			if (item.type != OT_WEAKREF)
			{
				R[i.b + 1] = item;
				R[i.b].SetInteger(index);
				iterator.SetInteger(index + 1);
				DISPATCH();
			}
		}
		SAVE_PC();
		if (container.type == OT_GENERATOR)
		{
			// The key is the number of resumes so far, taken from R[a+2]. The yielded value goes
			// to R[b+1]. When the generator returns, the kForeach jump in L_RETURN leaves the
			// loop.
			CGenerator* pGenerator = container.Generator();
			if (pGenerator->m_state == CGenerator::kDead)
			{
				pc += i.d;
				DISPATCH();
			}
			R[i.b] = R[i.a + 2];
			R[i.a + 2].SetInteger(SQInteger(uint64_t(R[i.a + 2].Integer()) + 1));
			EnterGenerator(pGenerator, ci->base + i.b + 1, SCallInfo::kForeach);
			LOAD_FRAME();
			DISPATCH();
		}
	}
		{
			// Other containers, and array elements that are weak references, are stepped through
			// Next.
			bool bMore;
			{
				CValue container = R[i.a], iterator = R[i.a + 1], key, value;
				bMore = Next(container, iterator, key, value);
				RELOAD();
				if (bMore)
				{
					R[i.a + 1] = std::move(iterator);
					R[i.b] = std::move(key);
					R[i.b + 1] = std::move(value);
				}
			}
			if (!bMore)
				pc += i.d;
			DISPATCH();
		}
	L_PUSHTRAP:
		SAVE_PC();
		// The trap records the current frame index, the handler at pc + d, and register a, which
		// receives the error.
		m_traps.Push(STrap{m_frames.Size() - 1, pc + i.d, i.a});
		DISPATCH();
	L_POPTRAP:
		// Only a trap pushed by this same frame may be popped.
		if (m_traps.Empty() || m_traps.Back().frame != m_frames.Size() - 1)
		{
			SAVE_PC();
			RaiseInvalidBytecode();
		}
		m_traps.Pop();
		DISPATCH();
	L_THROW:
		SAVE_PC();
		Raise(R[i.a]);
	L_CLOSE:
		// Closes the outers at and above register a, so closures made in the scope keep their own
		// copies.
		CloseOuters(ci->base + i.a);
		DISPATCH();

#undef LOAD_FRAME
#undef SAVE_PC
#undef RELOAD
#undef DISPATCH
		(void)rootFrame;
	}
}
