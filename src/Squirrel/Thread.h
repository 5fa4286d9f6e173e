#pragma once

#include <cstdarg>
#include <initializer_list>

#include "Generator.h"
#include "Table.h"

namespace Squirrel
{
	class CClass;
	class CInstance;

	// Thrown inside the engine when a script error propagates; the error value is the
	// thread's last error. Never leaves the engine through the API.
	struct SScriptError
	{
	};

	// An activation on a thread's call stack: a script function, a host function, or the
	// running frame of a generator.
	struct SCallInfo
	{
		enum EFlags : uint32_t
		{
			kRoot = 1, // returning from it leaves the Execute that pushed it
			kNative = 2,
			kForeach = 4,     // a generator frame resumed by foreach: its death ends the loop
			kConstructor = 8, // returns its 'this' (the new instance)
		};

		const SInstruction* pc;
		CRefCounted* pFunction; // held by the stack slot just below base
		CGenerator* pGenerator;
		int64_t base;
		int64_t top;
		// Absolute stack slot that receives the result.
		int64_t target;
		uint32_t flags;
		// The line the debug hook last reported for this frame.
		int32_t line;
	};

	// A virtual machine: a value stack, a call stack and everything one line of execution
	// needs. The VM made by sq_open and the threads made by newthread share one CSharedState.
	class CThread : public CCollectable
	{
	public:
		static constexpr SQObjectType kType = OT_THREAD;
		// Script frames one thread may stack (tail calls excepted): deeper recursion is the
		// script error "stack overflow" instead of unbounded memory.
		static constexpr size_t kMaximumFrames = 100000;
		// Times the engine may run script from inside a host function (metamethods, sort,
		// call, ...) before it refuses with "stack overflow": each level uses native stack.
		static constexpr int kMaximumNativeNesting = 150;

		enum EState
		{
			kIdle = SQ_VMSTATE_IDLE,
			kRunning = SQ_VMSTATE_RUNNING,
			kSuspended = SQ_VMSTATE_SUSPENDED
		};

		CThread(CSharedState* pShared, CThread* pFriend, size_t initialStack);
		~CThread() override;
		SQObjectType Type() const override { return kType; }

		// ---- stack -------------------------------------------------------------------------
		void EnsureStack(int64_t slots);
		void Push(const SQObject& value)
		{
			if (m_top >= m_stackCapacity)
			{
				// The value may be a slot of this stack: copied before the stack moves.
				CValue copy(value);
				EnsureStack(m_top + 1);
				m_pStack[m_top++] = std::move(copy);
			}
			else
				m_pStack[m_top++] = value;
			if (m_top > m_highWater)
				m_highWater = m_top;
		}
		void Pop(int64_t count)
		{
			for (int64_t i = 0; i < count; ++i)
				m_pStack[--m_top].SetNull();
		}
		void SetTop(int64_t top);
		int64_t Top() const { return m_top; }
		// API index (1 = base of the current host call, -1 = top) to absolute slot.
		int64_t Absolute(SQInteger index) const { return index > 0 ? m_stackBase + index - 1 : m_top + index; }
		CValue& At(SQInteger index) { return m_pStack[Absolute(index)]; }
		CValue& Slot(int64_t absolute) { return m_pStack[absolute]; }
		int64_t StackBase() const { return m_stackBase; }

		// ---- calls -------------------------------------------------------------------------
		// Calls the value in slot function with the count values after it as arguments
		// ('this' first). The result is returned; function and arguments stay on the stack.
		CValue Call(int64_t function, int64_t count, bool bRaiseError);
		// Calls function with this and the arguments, through the top of the stack.
		CValue CallWith(const SQObject& function, const SQObject& self, std::initializer_list<SQObject> arguments,
			bool bRaiseError = true);
		CValue Resume(CGenerator* pGenerator, bool bRaiseError);
		// Starts or wakes the thread (see threadobj.call / wakeup). Returns the value passed
		// to suspend or returned.
		CValue StartThread(int64_t function, int64_t count, bool bRaiseError);
		CValue WakeUp(const CValue& value, bool bThrow, bool bRaiseError);
		// A host function asked to suspend this thread.
		bool CanSuspend() const;

		// Counts one loop iteration or call against the operation limit.
		void CountOperation()
		{
			if (--m_pShared->m_operationsLeft <= 0)
				OperationLimitReached();
		}

		// ---- errors ------------------------------------------------------------------------
		[[noreturn]] void Raise(const SQObject& error);
		[[noreturn]] void RaiseFormatted(const char* format, ...) __attribute__((format(printf, 2, 3)));
		[[noreturn]] void RaiseIndexMissing(const SQObject& key);
		// The error raised by a host function that returned SQ_ERROR.
		[[noreturn]] void RaiseLastError();
		[[noreturn]] void OperationLimitReached();
		// Text for error messages: numbers and strings by value, other values by type name.
		CValue Describe(const SQObject& value);
		void CallErrorHandler(const SQObject& error);

		// ---- operations with the language's semantics --------------------------------------
		// Get with delegation and _get; false when nothing has the key.
		bool Get(const SQObject& self, const SQObject& key, CValue& result, bool bRaw = false);
		// Raises "the index ... does not exist" when nothing has the key.
		void GetOrRaise(const SQObject& self, const SQObject& key, CValue& result);
		// Set with delegation and _set; false when nothing has the key.
		bool Set(const SQObject& self, const SQObject& key, const SQObject& value, bool bRaw = false);
		void SetOrRaise(const SQObject& self, const SQObject& key, const SQObject& value);
		void NewSlot(const SQObject& self, const SQObject& key, const SQObject& value, bool bStatic, bool bRaw = false);
		void DeleteSlot(const SQObject& self, const SQObject& key, CValue& oldValue, bool bRaw = false);
		bool Exists(const SQObject& self, const SQObject& key);
		void Arith(int op, const SQObject& a, const SQObject& b, CValue& result);
		void Bitwise(int op, const SQObject& a, const SQObject& b, CValue& result);
		void Negate(const SQObject& a, CValue& result);
		// The <=> of the two values (metamethods included); raises when they do not compare.
		SQInteger Compare(const SQObject& a, const SQObject& b);
		bool CompareOp(int op, const SQObject& a, const SQObject& b);
		bool Equal(const SQObject& a, const SQObject& b);
		CValue ToString(const SQObject& value);
		CValue TypeOf(const SQObject& value);
		CValue Clone(const SQObject& value);
		bool InstanceOf(const SQObject& a, const SQObject& b);
		// The metamethod of a table (through its delegates) or instance, or null.
		CValue MetaMethod(const SQObject& self, int method);
		// Adds the strings as in +: both converted with tostring.
		CValue Concat(const SQObject& a, const SQObject& b);
		// Advances a foreach over a container; false when done.
		bool Next(const SQObject& container, CValue& iterator, CValue& key, CValue& value);

		// ---- debugging ---------------------------------------------------------------------
		// Whether a debug hook wants to hear of calls, returns and lines now.
		bool HooksActive() const { return m_bHooksActive; }
		// Installs a script hook (or null) or a host hook; the other goes.
		void SetDebugHook(const SQObject& hook, SQDEBUGHOOK nativeHook)
		{
			m_debugHook = hook;
			m_nativeDebugHook = nativeHook;
			m_bHooksActive = !m_debugHook.IsNull() || m_nativeDebugHook;
		}
		// Reports 'c' (call), 'r' (return) or 'l' (line) of the frame on top to the debug hook.
		void CallDebugHook(int type, int line);
		size_t FrameCount() const { return m_frames.Size(); }
		SCallInfo& Frame(size_t i) { return m_frames[i]; }
		// Frame at level 0 = the innermost, or null.
		SCallInfo* FrameAtLevel(SQInteger level);
		bool StackInfos(SQInteger level, SQStackInfos& infos);
		// Name of the local nseq of the frame at level, with its value in result, or null.
		const char* LocalAt(SQUnsignedInteger level, SQUnsignedInteger nseq, CValue& result);

		void Traverse(CCollector& collector) override;
		void Clear() override;
		void Destroy() override { m_pShared->Delete(this); }

		CValue m_root;
		CValue m_errorHandler;
		CValue m_lastError;
		SQUserPointer m_pForeignPointer = nullptr;
		SQRELEASEHOOK m_releaseHook = nullptr;
		EState m_state = kIdle;
		// Whether the error handler has seen the error in flight.
		bool m_bErrorReported = false;
		// The host function being called now returned after asking to suspend.
		bool m_bSuspendRequested = false;

	private:
		CValue m_debugHook;
		SQDEBUGHOOK m_nativeDebugHook = nullptr;
		// A hook is set and not running now (it is not told of its own work).
		bool m_bHooksActive = false;

		void PushFrame(const SCallInfo& frame)
		{
			if (m_frames.Size() >= kMaximumFrames)
				RaiseFormatted("stack overflow");
			m_frames.Push(frame);
		}
		void PopFrame();
		// Places a script function's frame for the arguments at base: parameter count, default
		// values and varargs. Returns false when the function is a generator (the generator
		// was made in the target slot instead).
		bool EnterScriptFrame(CClosure* pClosure, int64_t base, int64_t count, int64_t target, uint32_t flags);
		// EnterScriptFrame for the first frame of a call from outside the interpreter.
		bool EnterClosure(CClosure* pClosure, int64_t base, int64_t count, int64_t target, bool bRaiseError);
		void CallNative(CNativeClosure* pClosure, int64_t base, int64_t count, int64_t target);
		// Calls a class (construction), a table/instance with _call, or raises.
		void CallOther(const CValue& function, int64_t base, int64_t count, int64_t target);
		void Construct(CClass* pClass, int64_t base, int64_t count, int64_t target);
		void EnterGenerator(CGenerator* pGenerator, int64_t target, uint32_t flags);
		// Saves the generator frame at the top of the call stack and pops it.
		void SuspendGenerator(CGenerator* pGenerator);
		void Execute(size_t rootFrame, bool bRaiseError);
		// The interpreter loop, from the frame on top until rootFrame returns.
		void Run(size_t rootFrame);
		// Handles an error caught in Execute: jumps to a try block of the frames from rootFrame
		// up and returns true, or unwinds those frames and returns false.
		bool HandleError(size_t rootFrame, bool bRaiseError);
		void CloseOuters(int64_t fromSlot);
		COuter* FindOuter(int64_t slot);
		void UnwindFrame();
		void ClearAbove(int64_t slot);
		// Runs the body of a thread's call or wakeup: suspended, finished or failed, the
		// thread's state follows.
		template<class F>
		CValue RunAsThread(F&& body);
		[[noreturn]] void RaiseParameterCount(CClosure* pClosure, int64_t count);
		// Code loaded with sq_readclosure that breaks what the compiler guarantees.
		[[noreturn]] void RaiseInvalidBytecode() { RaiseFormatted("invalid bytecode"); }

		bool GetTable(CTable* pTable, const SQObject& key, CValue& result, bool bRaw);
		bool GetFromDelegate(const SQObject& self, int delegate, const SQObject& key, CValue& result);
		bool CallGetMeta(const SQObject& self, const SQObject& key, CValue& result);
		bool CallSetMeta(const SQObject& self, const SQObject& key, const SQObject& value);
		bool ArithMeta(int op, const SQObject& a, const SQObject& b, CValue& result);
		CValue NewClosure(CFunctionProto* pProto, int64_t base, int defaultsFrom, const SQObject* pEnv);
		// The root table a closure sees: its own, or the thread's when it has none (left).
		CValue RootTableOf(CClosure* pClosure);

		CValue* m_pStack = nullptr;
		int64_t m_stackCapacity = 0;
		int64_t m_top = 0;
		int64_t m_stackBase = 0;
		// The highest slot a frame has used since the last call from outside returned: the
		// slots above the caller are cleared then, so dead values do not linger.
		int64_t m_highWater = 0;
		CVector<SCallInfo> m_frames;
		CVector<STrap> m_traps;
		COuter* m_pOpenOuters = nullptr;
		int m_nNativeNesting = 0;
		// Where the value passed to wakeup goes when a suspended thread continues.
		int64_t m_suspendTarget = -1;

	public:
		// The value passed to suspend, for the caller of call or wakeup.
		CValue m_suspendValue;
		// The function a thread made by newthread runs.
		CValue m_threadFunction;
	};

	// Formats into a new string value.
	CValue FormatString(CSharedState* pShared, const char* format, ...) __attribute__((format(printf, 2, 3)));
	CValue FormatStringV(CSharedState* pShared, const char* format, va_list arguments);
}
