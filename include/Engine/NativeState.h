#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/Argument.h"
#include "Engine/Mathematics/Matrix4x4.h"
#include "Engine/Mathematics/Vector.h"
#include "Engine/VantorReference.h"

namespace Vantor3D
{
	class CFunction;
	class CReflectionRoot;
	class CScriptEnvironment;
	class ReflectedClass;
	class Stream;

	// The last native error: at most this many characters reach the script.
	constexpr size_t kMaximumErrorText = 1023;

	// The process-wide error text (natives and scripts run on the main thread only).
	const char* GetErrorText();
	void SetErrorText(const char* text);

	// The state of one native call: who calls, with which arguments, and the results. The
	// Check operations validate argument i (0-based); on failure they report
	// "Expected <kind> for argument <i + 1>" and return false.
	class CNativeState
	{
	public:
		// Empties the error text.
		CNativeState(CReflectionRoot* pScripting, CScriptEnvironment* pEnvironment, CArgumentArray* pArguments);
		CNativeState(const CNativeState&) = delete;
		CNativeState& operator=(const CNativeState&) = delete;

		// Makes this state ready for another call, as if newly constructed; the bindings keep
		// their states to spare the allocations of a fresh one on every call.
		void Reset(CReflectionRoot* pScripting, CScriptEnvironment* pEnvironment, CArgumentArray* pArguments);
		// Lets go of the finished call's results and objects; the error text stays.
		void Finish();

		size_t GetArgumentCount() const { return m_pArguments ? m_pArguments->GetCount() : 0; }
		// The argument (no count taken), or null beyond the end.
		CArgument* GetArgument(size_t index) const { return m_pArguments ? m_pArguments->Get(index) : nullptr; }
		CReflectionRoot* GetScripting() const { return m_pScripting; }
		CScriptEnvironment* GetEnvironment() const { return m_pEnvironment; }

		bool CheckBoolean(int index, bool& value);
		bool CheckNumber(int index, uint8_t& value);
		bool CheckNumber(int index, int32_t& value);
		bool CheckNumber(int index, uint32_t& value);
		bool CheckNumber(int index, int64_t& value);
		bool CheckNumber(int index, uint64_t& value);
		bool CheckNumber(int index, float& value);
		bool CheckNumber(int index, double& value);
		// The string's bytes (NUL-terminated, they may hold NULs) or null.
		const char* CheckString(int index, size_t* pLength = nullptr);
		// A vector value or an array of exactly two (three) numbers.
		bool CheckVector2D(int index, CVector2D& value);
		bool CheckVector3D(int index, CVector3D& value);
		bool CheckMatrix4x4(int index, CMatrix4x4& value);
		// An object whose class is pClass or derives from it (any object when pClass is null);
		// null or undefined too when allowNull, giving null.
		bool CheckClass(ReflectedClass* pClass, int index, bool allowNull, CBaseObject** ppObject);
		template<class T>
		bool CheckClass(ReflectedClass* pClass, int index, bool allowNull, T** ppObject)
		{
			CBaseObject* pObject = nullptr;
			if (!CheckClass(pClass, index, allowNull, &pObject))
				return false;
			*ppObject = static_cast<T*>(pObject);
			return true;
		}
		// Any object; null on failure, naming kind in the message.
		CBaseObject* CheckReferenceable(int index, const char* kind = "Instance");
		// A function value (or a "Function" object); null on failure.
		CFunction* CheckFunction(int index);
		// The open stream of a script Stream object; null on failure.
		Stream* CheckStream(int index);

		// The object the method was called on, if it is a pClass (any object for null).
		bool GetThis(ReflectedClass* pClass, CBaseObject** ppObject);
		template<class T>
		bool GetThis(ReflectedClass* pClass, T** ppObject)
		{
			CBaseObject* pObject = nullptr;
			if (!GetThis(pClass, &pObject))
				return false;
			*ppObject = static_cast<T*>(pObject);
			return true;
		}
		void SetThis(CBaseObject* pThis) { m_pThis = pThis; }

		// Stores the message as the error text (cut to kMaximumErrorText) and returns false.
		bool Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
		bool HasError() const { return m_bHasError; }

		// Hands out a stream as a new script Stream object (holding nothing for null).
		void ReturnStream(Stream* pStream);

		CReturnValue m_RVal;

	private:
		// The object an argument stands for. Maths values are turned back into objects of
		// their class here, so object-level natives accept them like any instance.
		CBaseObject* GetObjectArgument(CArgument* pArgument);
		bool ExpectedError(const char* kind, int index);
		template<class T>
		bool CheckInteger(int index, T& value);

		CReflectionRoot* m_pScripting;
		CScriptEnvironment* m_pEnvironment;
		CArgumentArray* m_pArguments;
		bool m_bHasError = false;
		Weak<CBaseObject> m_pThis;
		// Objects made for maths values live as long as the call.
		std::vector<Strong<CBaseObject>> m_Materialised;
	};
}
