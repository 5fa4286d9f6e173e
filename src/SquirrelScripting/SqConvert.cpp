/*
 * Carries values across the boundary between Squirrel and the engine's argument objects. The Add
 * functions read stack values into an argument array or into a native call's arguments. They are
 * bounded by a nesting depth and by a budget of converted values that nested arrays draw on. The
 * Push functions do the reverse, and PushGuarded cuts the stack back when a push fails. Native
 * objects appear in Squirrel as class instances bound through a CSqScriptReference, and failures
 * set the error text and return false.
 */
#include <cstring>
#include <new>
#include <string>

#include "Engine/NativeState.h"
#include "Engine/Reflection.h"
#include "Squirrel/SquirrelStdLib.h"
#include "SquirrelScripting/SqScriptEnvironment.h"
#include "SquirrelScripting/SqScripting.h"

namespace Vantor3D
{
	namespace
	{
		// Squirrel integers in [-2^31, 2^31 - 2] become 32-bit arguments; the rest 64-bit ones.
		constexpr SQInteger kSmallestInteger = -2147483648LL;
		// 2^31 - 1 itself lies outside this range and goes as a 64-bit number.
		constexpr SQInteger kLargestInteger = 2147483646LL;
		// A conversion stops at this many values in all.
		constexpr size_t kMaximumConvertedValues = 1 << 20;

		// Stores message as the error text and returns false, so callers can return its result
		// directly.
		bool Refuse(const char* message)
		{
			SetErrorText(message);
			return false;
		}

		// The conversions append to argument arrays (nested values) or to a native call's
		// arguments (the values of the call itself): both take the same operations.
		template<class Target>
		bool AddValue(HSQUIRRELVM v, SQInteger idx, Target& to, unsigned depth, size_t& budget);

		template<class Target>
		bool AddArray(HSQUIRRELVM v, SQInteger idx, Target& to, unsigned depth, size_t& budget)
		{
			// depth counts the arrays entered from the top value, which starts at 0.
			if (depth >= kMaximumArgumentDepth)
				return Refuse("Value nested too deeply");
			SQInteger size = sq_getsize(v, idx);
			// This check comes before allocating. Each element will also take one unit in
			// AddValue, so an oversized array is refused up front.
			if (size_t(size) > budget)
				return Refuse("Value too large to convert");
			Strong<CArgumentArray> pArray = Strong<CArgumentArray>::Adopt(new CArgumentArray(size_t(size)));
			for (SQInteger i = 0; i < size; ++i)
			{
				// Each element is read raw by its integer index, without metamethods. On success
				// the key pushed here is replaced by the element.
				sq_pushinteger(v, i);
				if (SQ_FAILED(sq_rawget(v, idx)))
					return Refuse("Value changed while converting");
				// sq_gettop gives the element an absolute index, which stays valid while AddValue
				// pushes nested elements above it.
				bool added = AddValue(v, sq_gettop(v), *pArray, depth + 1, budget);
				sq_pop(v, 1);
				if (!added)
					return false;
			}
			// The array joins to only once every element has converted. On an early return it is
			// discarded with pArray.
			to.Append(std::move(pArray));
			return true;
		}

		template<class Target>
		bool AddInstance(HSQUIRRELVM v, SQInteger idx, Target& to)
		{
			SQUserPointer pBytes = nullptr;
			if (SQ_SUCCEEDED(sqstd_getblob(v, idx, &pBytes)))
			{
				to.AddBytes(static_cast<const uint8_t*>(pBytes), size_t(sqstd_getblobsize(v, idx)));
				return true;
			}
			// A failed blob lookup leaves an error on the VM, which is cleared before the other
			// forms are tried. Instances of classes outside the engine's reflection end up as
			// null.
			sq_reseterror(v);
			// Maths objects cross by value, every other object as itself.
			if (CBaseObject* pObject = SqUtil::GetObject(v, idx))
				to.Append(Reflection::ToArgument(pObject, CSqScripting::FromVM(v)->GetScripting()));
			else
				to.AddNull();
			return true;
		}

		template<class Target>
		bool AddValue(HSQUIRRELVM v, SQInteger idx, Target& to, unsigned depth, size_t& budget)
		{
			// Each value costs one unit, arrays included: converting [[1, 2], 3] takes five from
			// the budget.
			if (budget == 0)
				return Refuse("Value too large to convert");
			--budget;
			CSqScripting* pEngine = CSqScripting::FromVM(v);
			switch (sq_gettype(v, idx))
			{
				case OT_NULL: to.AddNull(); return true;
				case OT_BOOL:
				{
					SQBool value = SQFalse;
					sq_getbool(v, idx, &value);
					to.AddBoolean(value != SQFalse);
					return true;
				}
				case OT_INTEGER:
				{
					SQInteger value = 0;
					sq_getinteger(v, idx, &value);
					if (value >= kSmallestInteger && value <= kLargestInteger)
						to.AddNumber(int32_t(value));
					else
						to.AddNumber(int64_t(value));
					return true;
				}
				case OT_FLOAT:
				{
					SQFloat value = 0;
					sq_getfloat(v, idx, &value);
					to.AddNumber(float(value));
					return true;
				}
				case OT_STRING:
				{
					const SQChar* text = nullptr;
					SQInteger length = 0;
					sq_getstringandsize(v, idx, &text, &length);
					to.AddString(text, size_t(length));
					return true;
				}
				case OT_ARRAY: return AddArray(v, idx, to, depth, budget);
				case OT_CLOSURE:
					// A script closure becomes a callable function only while an environment is
					// current. Otherwise it falls through to a plain Squirrel reference.
					if (auto* pEnvironment = static_cast<CSqScriptEnvironment*>(pEngine->GetCurrentEnvironment()))
					{
						Strong<CSqFunction> pFunction =
							Strong<CSqFunction>::Adopt(new CSqFunction(pEngine, pEnvironment, v, idx));
						to.Append(Strong<CArgument>::Adopt(new CArgumentFunction(pFunction)));
						return true;
					}
					break;
				case OT_INSTANCE: return AddInstance(v, idx, to);
				default: break;
			}
			// Tables, native closures, userdata and every other type without a case here travel as
			// a reference to the Squirrel value itself.
			to.Append(Strong<CArgument>::Adopt(new CArgumentSqRef(pEngine, v, idx)));
			return true;
		}

		bool PushValue(HSQUIRRELVM v, const CArgument* pArgument, unsigned depth);

		// Vectors and matrices reach Squirrel as new objects of their class.
		template<class Value>
		bool PushMathsValue(HSQUIRRELVM v, ReflectedClass* pClass, const Value& source)
		{
			Strong<CBaseObject> pMade = Reflection::Construct(CSqScripting::FromVM(v)->GetScripting(), pClass);
			if (!pMade)
				return false;
			// The new object is treated as a CObjectValue<Value>. Once pushed, the bound instance
			// holds its own reference to it.
			static_cast<CObjectValue<Value>*>(pMade.Get())->m_Value = source;
			return SqUtil::PushReferenceable(v, pMade);
		}

		bool PushArray(HSQUIRRELVM v, const CArgumentArray* pArray, unsigned depth)
		{
			// A failure midway leaves the partial array on the stack for PushGuarded to remove.
			sq_newarray(v, 0);
			for (size_t i = 0; i < pArray->GetCount(); ++i)
			{
				if (!PushValue(v, pArray->Get(i), depth + 1))
					return false;
				// Appends the value on top to the array below it and pops the value.
				sq_arrayappend(v, -2);
			}
			return true;
		}

		bool PushMap(HSQUIRRELVM v, const CArgumentMap* pMap, unsigned depth)
		{
			// The entry count only sizes the new table ahead of time.
			sq_newtableex(v, SQInteger(pMap->GetCount()));
			for (const auto& [key, pValue] : *pMap)
			{
				sq_pushstring(v, key.data(), SQInteger(key.size()));
				if (!PushValue(v, pValue, depth + 1))
					return false;
				// Adds the key and value pushed above the table at -3 and pops both.
				sq_newslot(v, -3, SQFalse);
			}
			return true;
		}

		bool PushValue(HSQUIRRELVM v, const CArgument* pArgument, unsigned depth)
		{
			// A missing argument pushes null before the depth check, at any depth.
			if (!pArgument)
			{
				sq_pushnull(v);
				return true;
			}
			if (depth >= kMaximumArgumentDepth)
				return Refuse("Value nested too deeply");
			const ReflectedNamespace& global = CSqScripting::FromVM(v)->GetScripting()->GetGlobal();
			switch (pArgument->GetType())
			{
				case ARGUMENT_BOOLEAN:
					sq_pushbool(v, static_cast<const CArgumentBoolean*>(pArgument)->m_Value ? SQTrue : SQFalse);
					return true;
				case ARGUMENT_STRING:
				{
					auto* pString = static_cast<const CArgumentString*>(pArgument);
					sq_pushstring(v, pString->GetString(), SQInteger(pString->GetLength()));
					return true;
				}
				case ARGUMENT_INTEGER:
					sq_pushinteger(v, static_cast<const CArgumentInteger*>(pArgument)->m_Value);
					return true;
				case ARGUMENT_LONGINTEGER:
					sq_pushinteger(v, static_cast<const CArgumentLongInteger*>(pArgument)->m_Value);
					return true;
				case ARGUMENT_FLOAT: sq_pushfloat(v, static_cast<const CArgumentFloat*>(pArgument)->m_Value); return true;
				// Squirrel floats are 32-bit: doubles are narrowed.
				case ARGUMENT_DOUBLE:
					sq_pushfloat(v, SQFloat(static_cast<const CArgumentDouble*>(pArgument)->m_Value));
					return true;
				case ARGUMENT_OBJECT:
				case ARGUMENT_NETOBJECT:
					return SqUtil::PushReferenceable(v, static_cast<const CArgumentObject*>(pArgument)->GetObject());
				case ARGUMENT_VECTOR2D:
					return PushMathsValue(v, global.m_pVector2DClass,
						static_cast<const CArgumentVector2D*>(pArgument)->m_Value);
				case ARGUMENT_VECTOR3D:
					return PushMathsValue(v, global.m_pVector3DClass,
						static_cast<const CArgumentVector3D*>(pArgument)->m_Value);
				case ARGUMENT_MATRIX4X4:
					return PushMathsValue(v, global.m_pMatrix4x4Class,
						static_cast<const CArgumentMatrix4x4*>(pArgument)->m_Value);
				case ARGUMENT_ARRAY: return PushArray(v, static_cast<const CArgumentArray*>(pArgument), depth);
				case ARGUMENT_MAP: return PushMap(v, static_cast<const CArgumentMap*>(pArgument), depth);
				case ARGUMENT_BYTES:
				{
					auto* pBytes = static_cast<const CArgumentBytes*>(pArgument);
					SQUserPointer pData = sqstd_createblob(v, SQInteger(pBytes->GetLength()));
					if (!pData)
						return Refuse("not enough memory");
					// sqstd_createblob has already left the blob on the stack. The copy is skipped
					// for an empty one.
					if (pBytes->GetLength() > 0)
						memcpy(pData, pBytes->GetData(), pBytes->GetLength());
					return true;
				}
				// Functions and values of other engines (ARGUMENT_SQREF included) have no form here.
				default: sq_pushnull(v); return true;
			}
		}
	}

	namespace
	{
		// Runs push; what fails halfway, memory running out included, leaves nothing behind.
		template<class Push>
		bool PushGuarded(HSQUIRRELVM v, Push&& push)
		{
			// Only std::bad_alloc is caught here. Any other exception passes through without the
			// stack being restored.
			SQInteger top = sq_gettop(v);
			bool pushed = false;
			try
			{
				pushed = push();
			}
			catch (const std::bad_alloc&)
			{
				pushed = Refuse("not enough memory");
			}
			if (!pushed)
				sq_settop(v, top);
			return pushed;
		}
	}

	SQInteger CSqScriptReference::Finaliser(SQUserPointer pUser, SQInteger)
	{
		auto* pReference = static_cast<CSqScriptReference*>(pUser);
		// An instance with no bound reference has nothing to undo.
		if (!pReference)
			return 1;
		// Clearing the flag and the handle makes the next PushReferenceable of this object create
		// a new instance.
		pReference->m_bHasInstance = false;
		sq_resetobject(&pReference->m_Instance);
		// Balances the AddRef taken in BindInstance.
		pReference->m_pObject->Release();
		return 1;
	}

	namespace SqUtil
	{
		bool CreateArgument(HSQUIRRELVM v, SQInteger idx, CArgumentArray& to)
		{
			size_t budget = kMaximumConvertedValues;
			// A relative index is made absolute because the conversion pushes values above it. For
			// example, -1 with 5 values on the stack becomes 5.
			if (idx < 0)
				idx = sq_gettop(v) + idx + 1;
			try
			{
				return AddValue(v, idx, to, 0, budget);
			}
			catch (const std::bad_alloc&)
			{
				return Refuse("not enough memory");
			}
		}

		bool CreateArguments(HSQUIRRELVM v, SQInteger first, SQInteger last, CNativeArguments& to)
		{
			try
			{
				for (SQInteger idx = first; idx <= last; ++idx)
				{
					// Each top-level argument gets its own full budget, whereas CreateArgument
					// spends one budget on its single value.
					size_t budget = kMaximumConvertedValues;
					if (!AddValue(v, idx, to, 0, budget))
						return false;
				}
				return true;
			}
			catch (const std::bad_alloc&)
			{
				return Refuse("not enough memory");
			}
		}

		bool PushArgument(HSQUIRRELVM v, const CArgument* pArgument)
		{
			return PushGuarded(v, [&] { return PushValue(v, pArgument, 0); });
		}

		bool PushResult(HSQUIRRELVM v, const CReturnValue& results)
		{
			return PushGuarded(v, [&] {
				// A result held as an argument object goes through the general conversion.
				// Otherwise the plain value is read according to its type.
				if (const CArgument* pValue = results.GetHeld(0))
					return PushValue(v, pValue, 0);
				switch (results.GetType(0))
				{
					case ARGUMENT_BOOLEAN:
					{
						bool value = false;
						results.ToBoolean(0, value);
						sq_pushbool(v, value ? SQTrue : SQFalse);
						return true;
					}
					case ARGUMENT_STRING:
					{
						size_t length = 0;
						const char* text = results.ToString(0, &length);
						sq_pushstring(v, text, SQInteger(length));
						return true;
					}
					case ARGUMENT_INTEGER:
					case ARGUMENT_LONGINTEGER:
					{
						int64_t value = 0;
						results.ToNumber(0, value);
						sq_pushinteger(v, SQInteger(value));
						return true;
					}
					// Squirrel floats are 32-bit: doubles are narrowed.
					case ARGUMENT_FLOAT:
					case ARGUMENT_DOUBLE:
					{
						double value = 0;
						results.ToNumber(0, value);
						sq_pushfloat(v, SQFloat(value));
						return true;
					}
					// Any other result type pushes null.
					default: sq_pushnull(v); return true;
				}
			});
		}

		bool PushReferenceable(HSQUIRRELVM v, CBaseObject* pObject)
		{
			CSqScripting* pEngine = CSqScripting::FromVM(v);
			// A null object, or one whose class has no Squirrel class data, pushes null and still
			// counts as success.
			tSqClassData* pClassData = pObject ? pEngine->GetClassData(pObject->GetReflectedClass()) : nullptr;
			if (!pClassData)
			{
				sq_pushnull(v);
				return true;
			}
			// The same object gives the same instance while that is alive.
			auto* pReference = static_cast<CSqScriptReference*>(pObject->GetSqScriptReference());
			if (pReference && pReference->m_bHasInstance)
			{
				// m_Instance is only a handle, and Finaliser clears the flag when the instance
				// goes away.
				sq_pushobject(v, pReference->m_Instance);
				return true;
			}
			pClassData->klass.Push(v);
			// The class sits at -1. On success the new instance is pushed above it, and sq_remove
			// then drops the class.
			if (SQ_FAILED(sq_createinstance(v, -1)))
			{
				sq_pop(v, 1);
				return Refuse("not enough memory");
			}
			sq_remove(v, -2);
			BindInstance(v, -1, pObject, pClassData);
			return true;
		}

		void BindInstance(HSQUIRRELVM v, SQInteger idx, CBaseObject* pObject, tSqClassData* pClassData)
		{
			// An object has one CSqScriptReference, made on its first binding and reused for later
			// instances.
			auto* pReference = static_cast<CSqScriptReference*>(pObject->GetSqScriptReference());
			if (!pReference)
			{
				pReference = new CSqScriptReference(pObject, pClassData);
				pObject->AddSqScriptReference(pReference);
			}
			sq_setinstanceup(v, idx, pReference);
			sq_setreleasehook(v, idx, CSqScriptReference::Finaliser);
			// The handle is copied without a reference of its own, so the instance stays
			// collectable.
			sq_getstackobj(v, idx, &pReference->m_Instance);
			pReference->m_bHasInstance = true;
			// Each binding keeps the object alive until the instance's release hook runs
			// Finaliser.
			pObject->AddRef();
		}

		CBaseObject* GetObject(HSQUIRRELVM v, SQInteger idx)
		{
			SQUserPointer pTag = nullptr;
			// Only instances whose type tag is engine class data are accepted, so foreign
			// instances give null.
			if (sq_gettype(v, idx) != OT_INSTANCE || SQ_FAILED(sq_gettypetag(v, idx, &pTag)) ||
				!CSqScripting::FromVM(v)->FindClassData(pTag))
				return nullptr;
			SQUserPointer pUser = nullptr;
			// An instance with no user pointer set also gives null.
			if (SQ_FAILED(sq_getinstanceup(v, idx, &pUser, nullptr, SQFalse)) || !pUser)
				return nullptr;
			return static_cast<CSqScriptReference*>(pUser)->m_pObject;
		}
	}
}
