/*
 * Runs calls on a thread's value stack. Each call gets a frame in m_frames with a base, a top and
 * a target slot for its result. Scripts run through Execute, and natives are called directly with
 * m_stackBase pointing at their arguments. Errors travel as SScriptError exceptions, while the
 * error value itself lives in m_lastError, set by Raise or by the native that failed. Open outer
 * variables form a list sorted from the highest stack slot down; it is kept pointing into the
 * stack as the stack moves, and handed to a generator's register array when the generator
 * suspends.
 */
#include "Thread.h"

#include <cstdio>
#include <string>

#include "Array.h"
#include "Class.h"
#include "UserData.h"

namespace Squirrel
{
	// Formats into a 512-byte buffer first, using a copy of the argument list because vsnprintf
	// consumes it. Only when the text does not fit is it formatted again, with the original list,
	// straight into a string of the exact length. Example: a 600-byte message makes the first call
	// return 600, so a 600-byte string is created and written with room for its zero.
	CValue FormatStringV(CSharedState* pShared, const char* format, va_list arguments)
	{
		char buffer[512];
		va_list copy;
		va_copy(copy, arguments);
		int length = vsnprintf(buffer, sizeof buffer, format, copy);
		va_end(copy);
		// A formatting failure gives an empty string rather than an error.
		if (length < 0)
			return CValue(pShared->String(""));
		if (size_t(length) < sizeof buffer)
			return CValue(pShared->String(std::string_view(buffer, size_t(length))));
		// Any length that reaches here is at least 512, above kMaximumShortLength, so the result
		// is a long, uninterned string, as CString::Create would also make.
		Ref<CString> pString(CString::CreateUninitialised(pShared, size_t(length)));
		vsnprintf(pString->MutableChars(), size_t(length) + 1, format, arguments);
		return CValue(pString);
	}

	CValue FormatString(CSharedState* pShared, const char* format, ...)
	{
		va_list arguments;
		va_start(arguments, format);
		CValue result = FormatStringV(pShared, format, arguments);
		va_end(arguments);
		return result;
	}

	CThread::CThread(CSharedState* pShared, CThread* pFriend, size_t initialStack)
		: CCollectable(pShared), m_frames(&pShared->Memory()), m_traps(&pShared->Memory())
	{
		// At least 16 slots are reserved, whatever the caller asks for.
		EnsureStack(int64_t(initialStack < 16 ? 16 : initialStack));
		// A thread created from another shares its root table, its error handler and its debug
		// hooks.
		if (pFriend)
		{
			m_root = pFriend->m_root;
			m_errorHandler = pFriend->m_errorHandler;
			SetDebugHook(pFriend->m_debugHook, pFriend->m_nativeDebugHook);
		}
	}

	CThread::~CThread()
	{
		// The host's release hook runs before Clear, while the thread is still intact.
		if (m_releaseHook)
			m_releaseHook(m_pForeignPointer, 0);
		Clear();
		// Freed with the current capacity, which is the size EnsureStack last gave it.
		m_pShared->Memory().Free(m_pStack, size_t(m_stackCapacity) * sizeof(CValue));
	}

	void CThread::EnsureStack(int64_t slots)
	{
		if (slots <= m_stackCapacity)
			return;
		// Doubles from the current capacity, or from 64 for an empty stack, until the request
		// fits. Example: 64 slots and a request for 200 give 128, then 256.
		int64_t capacity = m_stackCapacity ? m_stackCapacity : 64;
		while (capacity < slots)
			capacity *= 2;
		CValue* pOld = m_pStack;
		// Values move bit for bit; counts do not change.
		CValue* pStack = static_cast<CValue*>(m_pShared->Memory().Reallocate(m_pStack,
			size_t(m_stackCapacity) * sizeof(CValue), size_t(capacity) * sizeof(CValue)));
		for (int64_t i = m_stackCapacity; i < capacity; ++i)
			new (pStack + i) CValue();
		m_pStack = pStack;
		m_stackCapacity = capacity;
		// Open outers hold raw pointers into the stack, so if the block moved, each is rebased by
		// its old offset.
		if (pOld != pStack)
		{
			for (COuter* p = m_pOpenOuters; p; p = p->m_pNextOpen)
				p->m_pValue = pStack + (p->m_pValue - pOld);
		}
	}

	void CThread::SetTop(int64_t top)
	{
		if (top > m_top)
		{
			// Growing only makes room and moves the top; shrinking goes through Pop.
			EnsureStack(top);
			m_top = top;
		}
		else
			Pop(m_top - top);
	}

	void CThread::PopFrame()
	{
		SCallInfo& frame = m_frames.Back();
		// A frame running a generator holds the reference taken in EnterGenerator, and it is
		// dropped with the frame.
		if (frame.pGenerator)
			ReleaseObject(frame.pGenerator);
		m_frames.Pop();
	}

	// ---- errors --------------------------------------------------------------------------

	void CThread::Raise(const SQObject& error)
	{
		// Setting m_bErrorReported to false lets the first handler that sees this error report it,
		// once.
		m_lastError = error;
		m_bErrorReported = false;
		throw SScriptError();
	}

	void CThread::RaiseFormatted(const char* format, ...)
	{
		va_list arguments;
		va_start(arguments, format);
		CValue message = FormatStringV(m_pShared, format, arguments);
		va_end(arguments);
		// Raise throws, so this never returns.
		Raise(message);
	}

	void CThread::RaiseIndexMissing(const SQObject& key)
	{
		CValue text = Describe(key);
		RaiseFormatted("the index '%s' does not exist", text.String()->Chars());
	}

	void CThread::OperationLimitReached()
	{
		// Stays exhausted: a script that catches the error stops at its next loop or call.
		m_pShared->m_operationsLeft = 0;
		RaiseFormatted("operation limit exceeded");
	}

	void CThread::RaiseLastError()
	{
		// Used when a native has already set m_lastError, for instance through sq_throwerror, and
		// returned a negative result.
		throw SScriptError();
	}

	void CThread::CallErrorHandler(const SQObject& error)
	{
		if (m_errorHandler.IsNull())
			return;
		// The handler and the error are copied because the handler's own call may replace
		// m_errorHandler or m_lastError.
		CValue handler = m_errorHandler;
		CValue errorCopy(error);
		try
		{
			CallWith(handler, m_root, {errorCopy}, false);
		}
		catch (const SScriptError&)
		{
		}
		catch (const std::bad_alloc&)
		{
		}
		// Errors and allocation failures inside the handler are swallowed, and the original error
		// is put back as the last error.
		m_lastError = errorCopy;
	}

	void CThread::RaiseParameterCount(CClosure* pClosure, int64_t count)
	{
		CFunctionProto* pProto = pClosure->Proto();
		// Varargs functions report a minimum. RaiseFormatted throws, so the second message is
		// reached only for fixed counts.
		if (pProto->m_bVarargs)
			RaiseFormatted("wrong number of parameters (%lld passed, at least %d required)", static_cast<long long>(count),
				pProto->m_nParameters);
		RaiseFormatted("wrong number of parameters (%lld passed, %d required)", static_cast<long long>(count),
			pProto->m_nParameters);
	}

	// ---- outer variables ------------------------------------------------------------------

	COuter* CThread::FindOuter(int64_t slot)
	{
		CValue* pSlot = m_pStack + slot;
		COuter** ppLink = &m_pOpenOuters;
		// The list is sorted by slot address from high to low, so the walk stops at the first
		// outer below the slot. Example: with outers open on slots 9, 5 and 2, asking for 5
		// returns the existing one, so closures share the variable; asking for 7 inserts a new one
		// between 9 and 5.
		while (*ppLink && (*ppLink)->m_pValue >= pSlot)
		{
			if ((*ppLink)->m_pValue == pSlot)
				return *ppLink;
			ppLink = &(*ppLink)->m_pNextOpen;
		}
		COuter* pOuter = m_pShared->New<COuter>(pSlot);
		// Counted by the open list until closed.
		AddRefObject(pOuter);
		pOuter->m_pNextOpen = *ppLink;
		*ppLink = pOuter;
		return pOuter;
	}

	void CThread::CloseOuters(int64_t fromSlot)
	{
		CValue* pFrom = m_pStack + fromSlot;
		// Every open outer at or above fromSlot is at the head of the list, since the list runs
		// from high slots down. Each is closed and loses the list's reference.
		while (m_pOpenOuters && m_pOpenOuters->m_pValue >= pFrom)
		{
			COuter* pOuter = m_pOpenOuters;
			m_pOpenOuters = pOuter->m_pNextOpen;
			pOuter->m_pNextOpen = nullptr;
			pOuter->Close();
			ReleaseObject(pOuter);
		}
	}

	CValue CThread::NewClosure(CFunctionProto* pProto, int64_t base, int defaultsFrom, const SQObject* pEnv)
	{
		Ref<CClosure> pClosure(CClosure::Create(m_pShared, pProto));
		SCallInfo& frame = m_frames.Back();
		CClosure* pParent = static_cast<CClosure*>(frame.pFunction);
		for (size_t i = 0; i < pProto->m_outers.Size(); ++i)
		{
			const SOuterVarInfo& info = pProto->m_outers[i];
			// A variable local to the creating frame gets an open outer on its stack slot; one the
			// creating function captured itself is taken from the parent closure. Either way the
			// new closure adds its own reference.
			COuter* pOuter = info.bFromLocal ? FindOuter(base + info.index) : pParent->Outer(info.index);
			AddRefObject(pOuter);
			pClosure->Outer(i) = pOuter;
		}
		// Default values were evaluated into consecutive stack slots, starting defaultsFrom slots
		// above the base.
		for (int i = 0; i < pProto->m_nDefaults; ++i)
			pClosure->Default(size_t(i)) = m_pStack[base + defaultsFrom + i];
		// The root of the VM when the function is created, not the enclosing function's.
		if (m_root.type == OT_TABLE)
			pClosure->m_root.Reset(CWeakRef::Of(m_root));
		// The environment is kept by weak reference and only for tables, instances and classes; it
		// replaces 'this' each time the closure is entered.
		if (pEnv && (pEnv->type == OT_TABLE || pEnv->type == OT_INSTANCE || pEnv->type == OT_CLASS))
			pClosure->m_env.Reset(CWeakRef::Of(*pEnv));
		return CValue(pClosure);
	}

	// ---- calls ---------------------------------------------------------------------------

	bool CThread::EnterScriptFrame(CClosure* pClosure, int64_t base, int64_t count, int64_t target, uint32_t flags)
	{
		CountOperation();
		CFunctionProto* pProto = pClosure->Proto();
		int parameters = pProto->m_nParameters;
		// Example: a function with 3 parameters, 1 of them defaulted, accepts 2 or 3 arguments, or
		// more if it is varargs. With 2 arguments, slot 2 gets Default(0).
		if (count < parameters - pProto->m_nDefaults || (!pProto->m_bVarargs && count > parameters))
			RaiseParameterCount(pClosure, count);
		int64_t top = base + pProto->m_nStackSize;
		EnsureStack(top + 1);
		CValue* pBase = m_pStack + base;
		for (int64_t i = count; i < parameters; ++i)
			pBase[i] = pClosure->Default(size_t(i - (parameters - pProto->m_nDefaults)));
		if (pProto->m_bVarargs)
		{
			// Arguments beyond the declared ones are collected into an array, which goes in the
			// slot just after the parameters.
			int64_t extra = count > parameters ? count - parameters : 0;
			Ref<CArray> pArguments(CArray::Create(m_pShared, 0));
			pArguments->Values().Reserve(size_t(extra));
			pBase = m_pStack + base;
			for (int64_t i = 0; i < extra; ++i)
				pArguments->Values().Push(pBase[parameters + i]);
			pBase[parameters] = CValue(pArguments);
		}
		if (pClosure->m_env)
			pBase[0] = pClosure->m_env->Target();
		// A generator function runs nothing yet. Its registers past the parameters are nulled and
		// swapped into a new generator, which becomes the call's result, and false tells the
		// caller not to execute.
		if (pProto->m_bGenerator)
		{
			for (int64_t i = parameters + (pProto->m_bVarargs ? 1 : 0); i < pProto->m_nStackSize; ++i)
				pBase[i].SetNull();
			Ref<CGenerator> pGenerator(m_pShared->New<CGenerator>(pClosure));
			pGenerator->m_registers.Resize(size_t(pProto->m_nStackSize));
			for (int i = 0; i < pProto->m_nStackSize; ++i)
				pGenerator->m_registers[size_t(i)].Swap(pBase[i]);
			if (target >= 0)
				m_pStack[target] = CValue(pGenerator);
			return false;
		}
		// m_highWater records the highest top reached, so ClearAbove knows how far to null.
		PushFrame(SCallInfo{pProto->m_code.Data(), pClosure, nullptr, base, top, target, flags, -1});
		m_top = top;
		if (top > m_highWater)
			m_highWater = top;
		if (HooksActive())
			CallDebugHook('c', 0);
		return true;
	}

	void CThread::CallNative(CNativeClosure* pClosure, int64_t base, int64_t count, int64_t target)
	{
		// A positive check requires exactly that many arguments, counting 'this'; zero or a
		// negative check requires at least its magnitude. Example: -2 accepts two or more.
		if (pClosure->m_nParamsCheck > 0 ? count != pClosure->m_nParamsCheck : count < -pClosure->m_nParamsCheck)
			RaiseFormatted("wrong number of parameters");
		size_t checks = pClosure->m_typeChecks.Size();
		for (size_t i = 0; i < checks && int64_t(i) < count; ++i)
		{
			uint32_t mask = pClosure->m_typeChecks[i];
			SQObjectType type = m_pStack[base + int64_t(i)].type;
			// A zero mask accepts any type. The reported parameter number counts from 0, with
			// 'this' as parameter 0.
			if (mask && !(type & SQ_RAWTYPE_MASK & mask))
			{
				std::string expected;
				for (uint32_t bit = 1; bit <= SQ_RAWTYPE_OUTER; bit <<= 1)
				{
					if (!(mask & bit))
						continue;
					if (!expected.empty())
						expected += '|';
					for (SQObjectType candidate : {OT_NULL, OT_INTEGER, OT_FLOAT, OT_BOOL, OT_STRING, OT_TABLE, OT_ARRAY,
							 OT_USERDATA, OT_CLOSURE, OT_NATIVECLOSURE, OT_GENERATOR, OT_USERPOINTER, OT_THREAD,
							 OT_FUNCPROTO, OT_CLASS, OT_INSTANCE, OT_WEAKREF, OT_OUTER})
					{
						if ((candidate & SQ_RAWTYPE_MASK) == bit)
							expected += TypeName(candidate);
					}
				}
				RaiseFormatted("parameter %d has an invalid type '%s' ; expected: '%s'", int(i), TypeName(type),
					expected.c_str());
			}
		}
		size_t outers = pClosure->m_outers.Size();
		// The native closure's bound outer values are pushed after the arguments, so the native
		// finds them above its parameters.
		int64_t top = base + count + int64_t(outers);
		EnsureStack(top + 1);
		m_top = base + count;
		for (size_t i = 0; i < outers; ++i)
			m_pStack[m_top++] = pClosure->m_outers[i];
		if (pClosure->m_env)
			m_pStack[base] = pClosure->m_env->Target();

		PushFrame(SCallInfo{nullptr, pClosure, nullptr, base, top, target, SCallInfo::kNative, -1});
		if (top > m_highWater)
			m_highWater = top;
		if (HooksActive())
			CallDebugHook('c', -1);
		// m_stackBase is swapped for the native's base and restored on both the normal and the
		// exceptional path, so nested natives each see their own arguments.
		int64_t savedBase = std::exchange(m_stackBase, base);
		SQInteger result;
		try
		{
			result = pClosure->m_function(this);
		}
		catch (...)
		{
			m_stackBase = savedBase;
			m_frames.Pop();
			throw;
		}
		m_stackBase = savedBase;
		if (HooksActive())
			CallDebugHook('r', -1);
		m_frames.Pop();
		// A negative result is an error whose value the native has put in m_lastError. If the
		// native asked to suspend the thread instead, this returns without touching the target.
		if (result < 0)
		{
			if (m_bSuspendRequested)
				return;
			RaiseLastError();
		}
		if (target >= 0)
		{
			// A positive result means the value on top of the stack is the return value; zero
			// returns null.
			if (result > 0 && m_top > base)
				m_pStack[target] = m_pStack[m_top - 1];
			else
				m_pStack[target].SetNull();
		}
	}

	void CThread::Construct(CClass* pClass, int64_t base, int64_t count, int64_t target)
	{
		// The new instance goes into the 'this' slot, and the constructor's return value is
		// discarded, so the call's result is always the instance.
		CValue instance(CInstance::Create(m_pShared, pClass));
		CValue constructor = pClass->Constructor();
		m_pStack[base] = instance;
		if (constructor.type == OT_CLOSURE)
		{
			// The script constructor is placed in the slot below the arguments because Call
			// expects the callee just before its base.
			m_pStack[base - 1] = constructor;
			Call(base - 1, count, true);
		}
		else if (constructor.type == OT_NATIVECLOSURE)
		{
			m_pStack[base - 1] = constructor;
			CallNative(constructor.NativeClosure(), base, count, -1);
		}
		if (target >= 0)
			m_pStack[target] = instance;
	}

	void CThread::CallOther(const CValue& function, int64_t base, int64_t count, int64_t target)
	{
		if (function.type == OT_CLASS)
		{
			Construct(function.Class(), base, count, target);
			return;
		}
		if (function.type == OT_TABLE || function.type == OT_INSTANCE || function.type == OT_USERDATA)
		{
			CValue meta = MetaMethod(function, MT_CALL);
			if (!meta.IsNull())
			{
				// _call(env, arguments...): the object is 'this', the caller's 'this' comes first.
				int64_t start = m_top;
				EnsureStack(start + count + 2);
				m_pStack[start] = meta;
				m_pStack[start + 1] = function;
				for (int64_t i = 0; i < count; ++i)
					m_pStack[start + 2 + i] = m_pStack[base + i];
				m_top = start + count + 2;
				// The call gets count + 1 arguments: the object as 'this', plus the original count
				// arguments, which include the caller's 'this'.
				CValue result = Call(start, count + 1, true);
				Pop(m_top - start);
				if (target >= 0)
					m_pStack[target] = result;
				return;
			}
		}
		// Any other type, or an object with no _call, cannot be called.
		RaiseFormatted("attempt to call '%s'", TypeName(function.type));
	}

	CValue CThread::Call(int64_t function, int64_t count, bool bRaiseError)
	{
		CValue callee = m_pStack[function];
		int64_t base = function + 1;
		int64_t savedTop = m_top;
		// The result lands in a slot of its own above the arguments.
		int64_t target = base + count;
		// Example: a function in slot 10 called with 3 arguments has its base at 11 and its result
		// in slot 14.
		EnsureStack(target + 1);
		if (m_top < target + 1)
			m_top = target + 1;
		m_pStack[target].SetNull();
		try
		{
			switch (callee.type)
			{
				case OT_CLOSURE:
					// EnterClosure returns false for generator functions, whose result has already
					// been written.
					if (EnterClosure(callee.Closure(), base, count, target, bRaiseError))
						Execute(m_frames.Size() - 1, bRaiseError);
					break;
				case OT_NATIVECLOSURE: CallNative(callee.NativeClosure(), base, count, target); break;
				default: CallOther(callee, base, count, target); break;
			}
		}
		catch (...)
		{
			// On any failure the top is put back and everything above it is nulled before
			// rethrowing.
			m_top = savedTop;
			ClearAbove(savedTop);
			throw;
		}
		CValue result(std::move(m_pStack[target]));
		m_top = savedTop;
		// A suspended thread keeps its frames' slots above savedTop, so they are cleared only when
		// no suspension was requested.
		if (!m_bSuspendRequested)
			ClearAbove(savedTop);
		return result;
	}

	bool CThread::EnterClosure(CClosure* pClosure, int64_t base, int64_t count, int64_t target, bool bRaiseError)
	{
		try
		{
			return EnterScriptFrame(pClosure, base, count, target, SCallInfo::kRoot);
		}
		catch (const SScriptError&)
		{
			// A call that fails before its first instruction (the wrong number of parameters)
			// is reported like an error raised inside it.
			if (!m_bErrorReported && m_traps.Empty() && bRaiseError)
			{
				m_bErrorReported = true;
				CallErrorHandler(m_lastError);
			}
			throw;
		}
	}

	void CThread::ClearAbove(int64_t slot)
	{
		// A native's pushes may have gone past the frames it ran in.
		int64_t end = std::max(m_highWater, m_top);
		// The range is bounded by the capacity; the high-water mark then starts over from the
		// slot.
		for (int64_t i = slot; i < end && i < m_stackCapacity; ++i)
			m_pStack[i].SetNull();
		m_highWater = slot;
	}

	CValue CThread::CallWith(const SQObject& function, const SQObject& self, std::initializer_list<SQObject> arguments,
		bool bRaiseError)
	{
		// Lays out the function, self and the arguments above the current top, then calls with the
		// arguments plus 'this'. The slots are popped whether or not the call throws.
		int64_t start = m_top;
		EnsureStack(start + int64_t(arguments.size()) + 2);
		m_pStack[start] = function;
		m_pStack[start + 1] = self;
		int64_t i = start + 2;
		for (const SQObject& argument : arguments)
			m_pStack[i++] = argument;
		m_top = i;
		try
		{
			CValue result = Call(start, int64_t(arguments.size()) + 1, bRaiseError);
			Pop(m_top - start);
			return result;
		}
		catch (...)
		{
			if (m_top > start)
				Pop(m_top - start);
			throw;
		}
	}

	// ---- generators ----------------------------------------------------------------------

	void CThread::EnterGenerator(CGenerator* pGenerator, int64_t target, uint32_t flags)
	{
		// A dead generator has finished, and a running one is already on this thread's frames;
		// neither can be entered.
		if (pGenerator->m_state == CGenerator::kDead)
			RaiseFormatted("resuming dead generator");
		if (pGenerator->m_state == CGenerator::kRunning)
			RaiseFormatted("resuming active generator");
		CFunctionProto* pProto = pGenerator->Closure()->Proto();
		// The generator's frame goes above both the stack top and the current frame's top, so it
		// overwrites nothing live.
		int64_t functionSlot = m_frames.Empty() ? m_top : std::max(m_top, m_frames.Back().top);
		int64_t base = functionSlot + 1;
		int64_t top = base + pProto->m_nStackSize;
		EnsureStack(top + 1);
		if (m_frames.Size() >= kMaximumFrames)
			RaiseFormatted("stack overflow");
		m_pStack[functionSlot] = pGenerator->m_closure;
		CVector<CValue>& registers = pGenerator->m_registers;
		// Swapping moves the saved registers in without copying and leaves the vector holding what
		// was in those slots; Clear then empties it.
		for (size_t i = 0; i < registers.Size(); ++i)
			m_pStack[base + int64_t(i)].Swap(registers[i]);
		// Outers still open on the saved frame point back into the stack.
		COuter** ppTail = &pGenerator->m_pOpenOuters;
		while (*ppTail)
		{
			(*ppTail)->m_pValue = m_pStack + base + ((*ppTail)->m_pValue - registers.Data());
			ppTail = &(*ppTail)->m_pNextOpen;
		}
		*ppTail = m_pOpenOuters;
		// The generator's outers lie above every slot in use, so putting them ahead of the
		// thread's list keeps it sorted from high to low.
		m_pOpenOuters = pGenerator->m_pOpenOuters;
		pGenerator->m_pOpenOuters = nullptr;
		registers.Clear();
		size_t frameIndex = m_frames.Size();
		// Traps saved when the generator suspended are restored with the index of the frame about
		// to be pushed.
		for (const STrap& trap : pGenerator->m_traps)
			m_traps.Push(STrap{frameIndex, trap.pHandler, trap.reg});
		pGenerator->m_traps.Clear();
		// This is the reference that PopFrame releases.
		AddRefObject(pGenerator);
		m_frames.Push(SCallInfo{pGenerator->m_pc, pGenerator->Closure(), pGenerator, base, top, target, flags, -1});
		pGenerator->m_state = CGenerator::kRunning;
		m_top = top;
		if (top > m_highWater)
			m_highWater = top;
	}

	void CThread::SuspendGenerator(CGenerator* pGenerator)
	{
		SCallInfo& frame = m_frames.Back();
		size_t frameIndex = m_frames.Size() - 1;
		// size counts the frame's registers from its base to its top.
		size_t size = size_t(frame.top - frame.base);
		CVector<CValue>& registers = pGenerator->m_registers;
		registers.Resize(size);
		CValue* pBase = m_pStack + frame.base;
		for (size_t i = 0; i < size; ++i)
			registers[i].Swap(pBase[i]);
		// The frame's open outers move with its registers.
		COuter** ppTail = &pGenerator->m_pOpenOuters;
		// The frame's outers are those at or above its base, all at the head of the sorted list.
		// They are rebased into the register array and keep their order.
		while (m_pOpenOuters && m_pOpenOuters->m_pValue >= pBase)
		{
			COuter* pOuter = m_pOpenOuters;
			m_pOpenOuters = pOuter->m_pNextOpen;
			pOuter->m_pValue = registers.Data() + (pOuter->m_pValue - pBase);
			pOuter->m_pNextOpen = nullptr;
			*ppTail = pOuter;
			ppTail = &pOuter->m_pNextOpen;
		}
		size_t firstTrap = m_traps.Size();
		// Traps set in this frame or in deeper ones are moved into the generator and popped from
		// the thread, keeping their order.
		while (firstTrap > 0 && m_traps[firstTrap - 1].frame >= frameIndex)
			--firstTrap;
		for (size_t i = firstTrap; i < m_traps.Size(); ++i)
			pGenerator->m_traps.Push(m_traps[i]);
		while (m_traps.Size() > firstTrap)
			m_traps.Pop();
		pGenerator->m_pc = frame.pc;
		pGenerator->m_state = CGenerator::kSuspended;
		PopFrame();
	}

	CValue CThread::Resume(CGenerator* pGenerator, bool bRaiseError)
	{
		int64_t savedTop = m_top;
		// The result slot is the current top, and the generator's frame goes above it.
		int64_t target = m_top;
		EnsureStack(target + 1);
		m_top = target + 1;
		m_pStack[target].SetNull();
		EnterGenerator(pGenerator, target, SCallInfo::kRoot);
		Execute(m_frames.Size() - 1, bRaiseError);
		CValue result(std::move(m_pStack[target]));
		m_top = savedTop;
		return result;
	}

	// ---- threads -------------------------------------------------------------------------

	bool CThread::CanSuspend() const
	{
		// Only the script frames of this thread's own run can be left behind: no host function
		// may be between them and the call that suspends.
		return m_state == kRunning && m_nNativeNesting == 1;
	}

	template<class F>
	CValue CThread::RunAsThread(F&& body)
	{
		// Runs the body as one run of the thread. A suspension request ends the run in the
		// suspended state and returns the value given to suspend; a normal end leaves the thread
		// idle with an empty stack.
		m_state = kRunning;
		m_bSuspendRequested = false;
		try
		{
			CValue result = body();
			if (m_bSuspendRequested)
			{
				m_bSuspendRequested = false;
				m_state = kSuspended;
				return std::move(m_suspendValue);
			}
			m_state = kIdle;
			SetTop(0);
			return result;
		}
		catch (...)
		{
			// A thread that fails is idle again, its frames gone.
			m_state = kIdle;
			CloseOuters(0);
			while (!m_frames.Empty())
				PopFrame();
			m_traps.Clear();
			throw;
		}
	}

	CValue CThread::StartThread(int64_t function, int64_t count, bool bRaiseError)
	{
		return RunAsThread([&]() { return Call(function, count, bRaiseError); });
	}

	CValue CThread::WakeUp(const CValue& value, bool bThrow, bool bRaiseError)
	{
		return RunAsThread([&]() -> CValue {
			// Waking with bThrow makes value the error raised at the suspension point; otherwise
			// value becomes the result of the suspending call.
			if (bThrow)
			{
				m_lastError = value;
				m_bErrorReported = false;
			}
			else if (m_suspendTarget >= 0)
				m_pStack[m_suspendTarget] = value;
			// A suspended thread holds only the frames of its own run.
			size_t rootFrame = 0;
			m_top = m_frames.Back().top;
			if (bThrow)
			{
				// HandleError looks for a trap starting from the root frame; false means none
				// caught the error, so it propagates.
				++m_nNativeNesting;
				bool bHandled = HandleError(rootFrame, bRaiseError);
				--m_nNativeNesting;
				if (!bHandled)
					throw SScriptError();
			}
			// The root frame's result slot lies just above the original arguments.
			int64_t target = m_frames[rootFrame].target;
			Execute(rootFrame, bRaiseError);
			if (m_bSuspendRequested)
				return CValue();
			return std::move(m_pStack[target]);
		});
	}

	// ---- debugging -----------------------------------------------------------------------

	void CThread::CallDebugHook(int type, int line)
	{
		SQStackInfos infos;
		if (!StackInfos(0, infos))
			return;
		// Only line events bring their own line; call and return events take the frame's current
		// line.
		if (type != 'l')
			line = int(infos.line);
		// Hooks are off while one runs, so its own calls do not fire it again. The guard turns
		// them back on, even after an exception, if a hook is still set.
		m_bHooksActive = false;
		struct SHookGuard
		{
			CThread& thread;
			~SHookGuard() { thread.m_bHooksActive = !thread.m_debugHook.IsNull() || thread.m_nativeDebugHook; }
		} guard{*this};
		// A native hook takes precedence over a script one.
		if (m_nativeDebugHook)
		{
			m_nativeDebugHook(this, type, infos.source, line, infos.funcname);
			return;
		}
		CValue hook = m_debugHook;
		CValue source(m_pShared->String(infos.source));
		CValue name(m_pShared->String(infos.funcname));
		// The script hook is called with the root as 'this', plus the event type, source, line and
		// function name.
		CallWith(hook, m_root, {CValue::Integer(type), source, CValue::Integer(line), name});
	}

	SCallInfo* CThread::FrameAtLevel(SQInteger level)
	{
		// Level 0 is the innermost frame; levels out of range give null.
		if (level < 0 || size_t(level) >= m_frames.Size())
			return nullptr;
		return &m_frames[m_frames.Size() - 1 - size_t(level)];
	}

	bool CThread::StackInfos(SQInteger level, SQStackInfos& infos)
	{
		SCallInfo* pFrame = FrameAtLevel(level);
		if (!pFrame)
			return false;
		// These defaults stand for a native frame: its name comes from the native closure when
		// set, with no source and line -1.
		infos.funcname = "unknown";
		infos.source = "NATIVE";
		infos.line = -1;
		if (pFrame->flags & SCallInfo::kNative)
		{
			CNativeClosure* pClosure = static_cast<CNativeClosure*>(pFrame->pFunction);
			if (pClosure->m_name.type == OT_STRING)
				infos.funcname = pClosure->m_name.String()->Chars();
			return true;
		}
		CFunctionProto* pProto = static_cast<CClosure*>(pFrame->pFunction)->Proto();
		if (pProto->m_name.type == OT_STRING)
			infos.funcname = pProto->m_name.String()->Chars();
		if (pProto->m_source.type == OT_STRING)
			infos.source = pProto->m_source.String()->Chars();
		// pc is past the instruction running, or at the first one of a frame just entered.
		infos.line = pProto->LineOf(pFrame->pc > pProto->m_code.Data() ? pFrame->pc - 1 : pFrame->pc);
		return true;
	}

	const char* CThread::LocalAt(SQUnsignedInteger level, SQUnsignedInteger nseq, CValue& result)
	{
		SCallInfo* pFrame = FrameAtLevel(SQInteger(level));
		if (!pFrame || (pFrame->flags & SCallInfo::kNative))
			return nullptr;
		CClosure* pClosure = static_cast<CClosure*>(pFrame->pFunction);
		CFunctionProto* pProto = pClosure->Proto();
		uint32_t pc = uint32_t(pFrame->pc - pProto->m_code.Data());
		if (pc > 0)
			--pc;
		// Outer variables come first, as though they sat below the locals.
		if (nseq < pProto->m_outers.Size())
		{
			result = *pClosure->Outer(nseq)->m_pValue;
			return pProto->m_outers[nseq].name.String()->Chars();
		}
		nseq -= pProto->m_outers.Size();
		// After the outers, the locals live at pc are counted from the last declared to the first.
		// Example: with 2 outers, nseq 3 asks for the second live local found in this order.
		for (size_t i = pProto->m_locals.Size(); i-- > 0;)
		{
			const SLocalVarInfo& local = pProto->m_locals[i];
			if (local.startPc <= pc && pc < local.endPc)
			{
				if (nseq == 0)
				{
					result = m_pStack[pFrame->base + local.reg];
					return local.name.String()->Chars();
				}
				--nseq;
			}
		}
		return nullptr;
	}

	// ---- collector -----------------------------------------------------------------------

	void CThread::Traverse(CCollector& collector)
	{
		// Every slot up to the capacity is visited, not only those below the top.
		for (int64_t i = 0; i < m_stackCapacity; ++i)
			collector.Visit(m_pStack[i]);
		for (COuter* p = m_pOpenOuters; p; p = p->m_pNextOpen)
			collector.Visit(p);
		for (const SCallInfo& frame : m_frames)
			collector.Visit(frame.pGenerator);
		collector.Visit(m_root);
		collector.Visit(m_errorHandler);
		collector.Visit(m_lastError);
		collector.Visit(m_debugHook);
		collector.Visit(m_suspendValue);
		collector.Visit(m_threadFunction);
	}

	void CThread::Clear()
	{
		// Outers are closed before the slots they point to are nulled.
		CloseOuters(0);
		while (!m_frames.Empty())
			PopFrame();
		m_traps.Clear();
		for (int64_t i = 0; i < m_stackCapacity; ++i)
			m_pStack[i].SetNull();
		m_top = 0;
		m_stackBase = 0;
		m_root.SetNull();
		m_errorHandler.SetNull();
		m_lastError.SetNull();
		SetDebugHook(CValue(), nullptr);
		m_suspendValue.SetNull();
		m_threadFunction.SetNull();
	}
}
