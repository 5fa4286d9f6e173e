/*
 * Exposes the engine's 2D and 3D vectors and its 4x4 matrix to scripts as the classes Vec2, Vec3
 * and Matrix4x4. Each class is registered with a constructor, methods, properties and hooks, and
 * each of these gets the class itself as user data. At call time a native function uses that class
 * to reach the C++ value behind "this", reads its arguments through the native state and pushes
 * its result onto m_RVal. A function returns false when "this" or an argument fails a check, and
 * methods that change the object do so only after every argument has been read.
 */
#include "Engine/Mathematics/MathsLibrary.h"

#include <cstdio>
#include <utility>

#include "Engine/Argument.h"
#include "Engine/Mathematics/Matrix4x4.h"
#include "Engine/Mathematics/Vector.h"
#include "Engine/NativeState.h"
#include "Engine/Reflection.h"

namespace Vantor3D
{
	namespace
	{
		// The to-string hooks format into this much room.
		constexpr size_t kMaximumVectorText = 128;

		// The value of the maths object a method runs on (user data: the class), or null.
		template<class T>
		T* GetThisValue(CNativeState* pState, void* pUser)
		{
			CObjectValue<T>* pObject;
			if (!pState->GetThis(static_cast<ReflectedClass*>(pUser), &pObject))
				return nullptr;
			return &pObject->m_Value;
		}

		// These overloads let the templates read a vector argument of the same type as "this"
		// without naming Vec2 or Vec3.
		bool CheckVector(CNativeState* pState, int index, CVector2D& value)
		{
			return pState->CheckVector2D(index, value);
		}

		bool CheckVector(CNativeState* pState, int index, CVector3D& value)
		{
			return pState->CheckVector3D(index, value);
		}

		// The result is pushed as a new vector value, not as an object of the class.
		void AddVector(CNativeState* pState, const CVector2D& value)
		{
			pState->m_RVal.AddVector2D(value);
		}

		void AddVector(CNativeState* pState, const CVector3D& value)
		{
			pState->m_RVal.AddVector3D(value);
		}

		// An optional number argument: absent, null or undefined gives the default.
		bool CheckOptionalNumber(CNativeState* pState, int index, float& value)
		{
			CArgument* pArgument = pState->GetArgument(index);
			// A missing, null or undefined argument leaves value as it was, so a component keeps
			// its default-constructed value; Vec2(1) sets only x.
			if (!pArgument || pArgument->GetType() == ARGUMENT_NIL || pArgument->GetType() == ARGUMENT_UNDEFINED)
				return true;
			return pState->CheckNumber(index, value);
		}

		template<class T>
		void ReturnNewObject(CNativeState* pState, void* pUser, const T& value)
		{
			// Adopt takes the new object without adding a reference. Setting the class from pUser
			// makes the new object the same script type as the one that registered the function.
			Strong<CObjectValue<T>> pObject = Strong<CObjectValue<T>>::Adopt(new CObjectValue<T>(value));
			pObject->SetReflectedClass(static_cast<ReflectedClass*>(pUser));
			pState->m_RVal.AddObject(pObject);
		}

		// Vec2(), Vec2(x) and Vec2(x, y) are all accepted because each component is optional; an
		// argument that is not a number fails.
		bool ConstructVector2D(CNativeState* pState, int, void* pUser)
		{
			CVector2D value;
			if (!CheckOptionalNumber(pState, 0, value.x) || !CheckOptionalNumber(pState, 1, value.y))
				return false;
			ReturnNewObject(pState, pUser, value);
			return true;
		}

		bool ConstructVector3D(CNativeState* pState, int, void* pUser)
		{
			CVector3D value;
			if (!CheckOptionalNumber(pState, 0, value.x) || !CheckOptionalNumber(pState, 1, value.y) ||
				!CheckOptionalNumber(pState, 2, value.z))
				return false;
			ReturnNewObject(pState, pUser, value);
			return true;
		}

		template<class V>
		bool Clone(CNativeState* pState, int, void* pUser)
		{
			// Clone hook: returns a new object of the same class holding a copy of this value.
			V* pThis = GetThisValue<V>(pState, pUser);
			if (!pThis)
				return false;
			ReturnNewObject(pState, pUser, *pThis);
			return true;
		}

		int Format(char (&text)[kMaximumVectorText], const CVector2D& v)
		{
			return snprintf(text, sizeof(text), "X: %.3f Y: %.3f", v.x, v.y);
		}

		int Format(char (&text)[kMaximumVectorText], const CVector3D& v)
		{
			return snprintf(text, sizeof(text), "X: %.3f Y: %.3f Z: %.3f", v.x, v.y, v.z);
		}

		template<class V>
		bool ToString(CNativeState* pState, int, void* pUser)
		{
			V* pThis = GetThisValue<V>(pState, pUser);
			if (!pThis)
				return false;
			char text[kMaximumVectorText];
			int length = Format(text, *pThis);
			// snprintf returns the length it needed. A negative result, or one of 128 or more,
			// means the text did not fit, and that is reported as an error rather than returned
			// cut short.
			if (length < 0 || static_cast<size_t>(length) >= sizeof(text))
				return pState->Error("Unable to generate the string");
			pState->m_RVal.AddString(text, static_cast<size_t>(length));
			return true;
		}

		template<class V, float V::*Component>
		bool GetComponent(CNativeState* pState, int, void* pUser)
		{
			V* pThis = GetThisValue<V>(pState, pUser);
			if (!pThis)
				return false;
			// Property getter and setter for one float member chosen at compile time, so x, y and
			// z share this code.
			pState->m_RVal.AddNumber(pThis->*Component);
			return true;
		}

		template<class V, float V::*Component>
		bool SetComponent(CNativeState* pState, int, void* pUser)
		{
			V* pThis = GetThisValue<V>(pState, pUser);
			float value;
			// The setter's new value is argument 0.
			if (!pThis || !pState->CheckNumber(0, value))
				return false;
			pThis->*Component = value;
			return true;
		}

		template<class V>
		bool AddPolar(CNativeState* pState, int, void* pUser)
		{
			V* pThis = GetThisValue<V>(pState, pUser);
			float distance, angle;
			if (!pThis || !pState->CheckNumber(0, distance) || !pState->CheckNumber(1, angle))
				return false;
			// Argument 0 is the distance and argument 1 the angle; the result is returned as a new
			// vector value.
			AddVector(pState, pThis->AddPolar(distance, angle));
			return true;
		}

		// interpolate and sphericalInterpolate limit t to [-1, 1]; the extrapolations do not.
		template<class V, bool Clamp, bool Spherical>
		bool Interpolate(CNativeState* pState, int, void* pUser)
		{
			V* pThis = GetThisValue<V>(pState, pUser);
			V target;
			float t;
			// The target must be the same vector type as "this", and the result is pushed as a new
			// vector value.
			if (!pThis || !CheckVector(pState, 0, target) || !pState->CheckNumber(1, t))
				return false;
			// Interpolation is extrapolation with t clamped first, so the four registered methods
			// differ only in these two template flags.
			if (Clamp)
				t = ClampInterpolation(t);
			AddVector(pState, Spherical ? pThis->SphericalExtrapolate(target, t) : pThis->Extrapolate(target, t));
			return true;
		}

		template<class V>
		bool CartesianToPolar(CNativeState* pState, int, void* pUser)
		{
			V* pThis = GetThisValue<V>(pState, pUser);
			if (!pThis)
				return false;
			AddVector(pState, pThis->CartesianToPolar());
			return true;
		}

		// A Vec3 method taking no argument and giving a number.
		template<float (CVector3D::*Measure)() const>
		bool Vector3DMeasure(CNativeState* pState, int, void* pUser)
		{
			CVector3D* pThis = GetThisValue<CVector3D>(pState, pUser);
			if (!pThis)
				return false;
			// The number is computed on each read, so length and squaredLength always follow the
			// current components.
			pState->m_RVal.AddNumber((pThis->*Measure)());
			return true;
		}

		// A Vec3 method taking a vector and giving a number.
		template<float (CVector3D::*Measure)(const CVector3D&) const>
		bool Vector3DPairMeasure(CNativeState* pState, int, void* pUser)
		{
			CVector3D* pThis = GetThisValue<CVector3D>(pState, pUser);
			CVector3D other;
			if (!pThis || !pState->CheckVector3D(0, other))
				return false;
			// Argument 0 must be a Vec3; the result is a single number.
			pState->m_RVal.AddNumber((pThis->*Measure)(other));
			return true;
		}

		// A Vec3 method taking a vector and giving a vector.
		template<CVector3D (CVector3D::*Combine)(const CVector3D&) const>
		bool Vector3DCombine(CNativeState* pState, int, void* pUser)
		{
			CVector3D* pThis = GetThisValue<CVector3D>(pState, pUser);
			CVector3D other;
			if (!pThis || !pState->CheckVector3D(0, other))
				return false;
			// The combined vector is returned as a new Vec3 value.
			pState->m_RVal.AddVector3D((pThis->*Combine)(other));
			return true;
		}

		bool Normalise(CNativeState* pState, int, void* pUser)
		{
			CVector3D* pThis = GetThisValue<CVector3D>(pState, pUser);
			if (!pThis)
				return false;
			pState->m_RVal.AddNumber(pThis->Normalise());
			return true;
		}

		bool AddSpherical(CNativeState* pState, int, void* pUser)
		{
			CVector3D* pThis = GetThisValue<CVector3D>(pState, pUser);
			float distance, theta, phi;
			if (!pThis || !pState->CheckNumber(0, distance) || !pState->CheckNumber(1, theta) ||
				!pState->CheckNumber(2, phi))
				return false;
			// Arguments are read in the order distance, theta, phi, and all three are needed.
			pState->m_RVal.AddVector3D(pThis->AddSpherical(distance, theta, phi));
			return true;
		}

		bool CartesianToSpherical(CNativeState* pState, int, void* pUser)
		{
			CVector3D* pThis = GetThisValue<CVector3D>(pState, pUser);
			if (!pThis)
				return false;
			pState->m_RVal.AddVector3D(pThis->CartesianToSpherical());
			return true;
		}

		template<class V>
		void RegisterVectorCommon(ReflectedClass* pClass, const char* vectorSignature)
		{
			// Eight bytes hold "t", one vector letter, "f" and the terminator. Vec2 passes "z" and
			// Vec3 passes "v", which gives "tzf" and "tvf".
			char signature[8];
			snprintf(signature, sizeof(signature), "t%sf", vectorSignature);
			pClass->RegisterFunction("interpolate", signature, Interpolate<V, true, false>, pClass);
			pClass->RegisterFunction("extrapolate", signature, Interpolate<V, false, false>, pClass);
			pClass->RegisterFunction("sphericalInterpolate", signature, Interpolate<V, true, true>, pClass);
			pClass->RegisterFunction("sphericalExtrapolate", signature, Interpolate<V, false, true>, pClass);
			pClass->RegisterFunction("addPolar", "tff", AddPolar<V>, pClass);
			pClass->RegisterFunction("cartesianToPolar", "t", CartesianToPolar<V>, pClass);
			// Only x and y are common to both classes; Vec3 adds z when it is registered.
			pClass->AddProperty(pClass, "x", ARGUMENT_FLOAT, GetComponent<V, &V::x>, SetComponent<V, &V::x>);
			pClass->AddProperty(pClass, "y", ARGUMENT_FLOAT, GetComponent<V, &V::y>, SetComponent<V, &V::y>);
			pClass->SetToStringHook(ToString<V>, pClass);
			pClass->SetCloneHook(Clone<V>, pClass);
		}

		void RegisterVector2D(ReflectedNamespace* pGlobal)
		{
			ReflectedClass* pClass = pGlobal->NewClass("Vec2");
			pClass->RegisterConstructor("t", ConstructVector2D, pClass);
			RegisterVectorCommon<CVector2D>(pClass, "z");
		}

		void RegisterVector3D(ReflectedNamespace* pGlobal)
		{
			ReflectedClass* pClass = pGlobal->NewClass("Vec3");
			pClass->RegisterConstructor("t", ConstructVector3D, pClass);
			RegisterVectorCommon<CVector3D>(pClass, "v");
			pClass->AddProperty(pClass, "z", ARGUMENT_FLOAT, GetComponent<CVector3D, &CVector3D::z>,
				SetComponent<CVector3D, &CVector3D::z>);
			// Registered without a setter, so length and squaredLength are read-only.
			pClass->AddProperty(pClass, "length", ARGUMENT_FLOAT, Vector3DMeasure<&CVector3D::GetLength>, nullptr);
			pClass->AddProperty(pClass, "squaredLength", ARGUMENT_FLOAT, Vector3DMeasure<&CVector3D::GetSquaredLength>,
				nullptr);
			pClass->RegisterFunction("distance", "tv", Vector3DPairMeasure<&CVector3D::GetDistance>, pClass);
			pClass->RegisterFunction("squaredDistance", "tv", Vector3DPairMeasure<&CVector3D::GetSquaredDistance>, pClass);
			pClass->RegisterFunction("dotProduct", "tv", Vector3DPairMeasure<&CVector3D::DotProduct>, pClass);
			pClass->RegisterFunction("absDotProduct", "tv", Vector3DPairMeasure<&CVector3D::AbsDotProduct>, pClass);
			pClass->RegisterFunction("normalise", "t", Normalise, pClass);
			pClass->RegisterFunction("crossProduct", "tv", Vector3DCombine<&CVector3D::CrossProduct>, pClass);
			pClass->RegisterFunction("midPoint", "tv", Vector3DCombine<&CVector3D::MidPoint>, pClass);
			pClass->RegisterFunction("addSpherical", "tfff", AddSpherical, pClass);
			pClass->RegisterFunction("cartesianToSpherical", "t", CartesianToSpherical, pClass);
		}

		bool ConstructMatrix(CNativeState* pState, int, void* pUser)
		{
			// Takes no arguments; the new object holds a default-constructed matrix.
			ReturnNewObject(pState, pUser, CMatrix4x4());
			return true;
		}

		bool SetIdentity(CNativeState* pState, int, void* pUser)
		{
			CMatrix4x4* pThis = GetThisValue<CMatrix4x4>(pState, pUser);
			if (!pThis)
				return false;
			pThis->SetIdentity();
			return true;
		}

		// A setter taking one vector.
		template<void (CMatrix4x4::*Set)(const CVector3D&)>
		bool SetFromVector(CNativeState* pState, int, void* pUser)
		{
			CMatrix4x4* pThis = GetThisValue<CMatrix4x4>(pState, pUser);
			CVector3D v;
			if (!pThis || !pState->CheckVector3D(0, v))
				return false;
			(pThis->*Set)(v);
			return true;
		}

		// A setter taking one angle.
		template<void (CMatrix4x4::*Set)(float)>
		bool SetFromAngle(CNativeState* pState, int, void* pUser)
		{
			CMatrix4x4* pThis = GetThisValue<CMatrix4x4>(pState, pUser);
			float angle;
			if (!pThis || !pState->CheckNumber(0, angle))
				return false;
			(pThis->*Set)(angle);
			return true;
		}

		// Multiplies product by the matrix arguments from index first on (at least one).
		bool MultiplyArguments(CNativeState* pState, int first, CMatrix4x4& product)
		{
			int count = static_cast<int>(pState->GetArgumentCount());
			// The "|| i == first" runs the loop once even when there is no argument at first, so
			// CheckMatrix4x4 reports the missing matrix instead of the product passing through
			// unchanged. Each factor multiplies on the right: with "this" M, multiply(a, b) gives
			// M·a·b.
			for (int i = first; i < count || i == first; ++i)
			{
				CMatrix4x4 factor;
				if (!pState->CheckMatrix4x4(i, factor))
					return false;
				product.SetMultiply(product, factor);
			}
			return true;
		}

		bool SetMultiply(CNativeState* pState, int, void* pUser)
		{
			CMatrix4x4* pThis = GetThisValue<CMatrix4x4>(pState, pUser);
			CMatrix4x4 product;
			// setMultiply(a, b, c) sets "this" to a·b·c and ignores its old value. The product is
			// built in a local, so a failing argument leaves "this" unchanged.
			if (!pThis || !pState->CheckMatrix4x4(0, product) || !MultiplyArguments(pState, 1, product))
				return false;
			*pThis = product;
			return true;
		}

		bool Multiply(CNativeState* pState, int, void* pUser)
		{
			CMatrix4x4* pThis = GetThisValue<CMatrix4x4>(pState, pUser);
			if (!pThis)
				return false;
			CMatrix4x4 product = *pThis;
			if (!MultiplyArguments(pState, 0, product))
				return false;
			*pThis = product;
			return true;
		}

		bool SetInverse(CNativeState* pState, int, void* pUser)
		{
			CMatrix4x4* pThis = GetThisValue<CMatrix4x4>(pState, pUser);
			CMatrix4x4 source;
			if (!pThis || !pState->CheckMatrix4x4(0, source))
				return false;
			// Returns the inverse of the determinant, or null for a singular matrix;
			// CMatrix4x4::SetInverse has written to "this" in both cases.
			if (std::optional<float> inverseDeterminant = pThis->SetInverse(source))
				pState->m_RVal.AddNumber(*inverseDeterminant);
			else
				pState->m_RVal.AddNull();
			return true;
		}

		bool TransformCoordinate(CNativeState* pState, int, void* pUser)
		{
			CMatrix4x4* pThis = GetThisValue<CMatrix4x4>(pState, pUser);
			CVector3D v;
			if (!pThis || !pState->CheckVector3D(0, v))
				return false;
			pState->m_RVal.AddVector3D(pThis->TransformCoordinate(v));
			return true;
		}

		// Reads an index argument in [0, limit).
		bool CheckIndex(CNativeState* pState, int index, int limit, int& value)
		{
			if (!pState->CheckNumber(index, value))
				return false;
			// Example: with limit 16, the values 0 to 15 pass, and -1 or 16 give "invalid index".
			if (value < 0 || value >= limit)
				return pState->Error("invalid index");
			return true;
		}

		bool GetElement(CNativeState* pState, int, void* pUser)
		{
			CMatrix4x4* pThis = GetThisValue<CMatrix4x4>(pState, pUser);
			int index;
			// The flat index is 4·row + column, the same order the m11 to m44 properties use.
			if (!pThis || !CheckIndex(pState, 0, CMatrix4x4::kElementCount, index))
				return false;
			pState->m_RVal.AddNumber(pThis->GetElement(index));
			return true;
		}

		bool SetElement(CNativeState* pState, int, void* pUser)
		{
			CMatrix4x4* pThis = GetThisValue<CMatrix4x4>(pState, pUser);
			int index;
			float value;
			if (!pThis || !CheckIndex(pState, 0, CMatrix4x4::kElementCount, index) || !pState->CheckNumber(1, value))
				return false;
			pThis->SetElement(index, value);
			return true;
		}

		bool GetVector3(CNativeState* pState, int, void* pUser)
		{
			CMatrix4x4* pThis = GetThisValue<CMatrix4x4>(pState, pUser);
			int row;
			// Only rows 0 to 3 are accepted.
			if (!pThis || !CheckIndex(pState, 0, 4, row))
				return false;
			pState->m_RVal.AddVector3D(pThis->GetRow3(row));
			return true;
		}

		template<int Index>
		bool GetElementProperty(CNativeState* pState, int, void* pUser)
		{
			CMatrix4x4* pThis = GetThisValue<CMatrix4x4>(pState, pUser);
			if (!pThis)
				return false;
			pState->m_RVal.AddNumber(pThis->GetElement(Index));
			return true;
		}

		template<int Index>
		bool SetElementProperty(CNativeState* pState, int, void* pUser)
		{
			CMatrix4x4* pThis = GetThisValue<CMatrix4x4>(pState, pUser);
			float value;
			if (!pThis || !pState->CheckNumber(0, value))
				return false;
			pThis->SetElement(Index, value);
			return true;
		}

		// "m" followed by the 1-based row and column.
		template<int Index>
		void RegisterElementProperty(ReflectedClass* pClass)
		{
			// Index 0 gives "m11", 6 gives "m23" (row 6/4 = 1 and column 6%4 = 2, each plus one),
			// and 15 gives "m44".
			const char name[] = {'m', static_cast<char>('1' + Index / 4), static_cast<char>('1' + Index % 4), '\0'};
			pClass->AddProperty(pClass, name, ARGUMENT_FLOAT, GetElementProperty<Index>, SetElementProperty<Index>);
		}

		// A comma fold expands the index pack and registers one property per element, in row
		// order.
		template<int... Index>
		void RegisterElementProperties(ReflectedClass* pClass, std::integer_sequence<int, Index...>)
		{
			(RegisterElementProperty<Index>(pClass), ...);
		}

		void RegisterMatrix(ReflectedNamespace* pGlobal)
		{
			ReflectedClass* pClass = pGlobal->NewClass("Matrix4x4");
			pClass->RegisterConstructor("t", ConstructMatrix, pClass);
			pClass->RegisterFunction("setIdentity", "t", SetIdentity, pClass);
			pClass->RegisterFunction("setTranslate", "tv", SetFromVector<&CMatrix4x4::SetTranslate>, pClass);
			pClass->RegisterFunction("setScale", "tv", SetFromVector<&CMatrix4x4::SetScale>, pClass);
			pClass->RegisterFunction("setRotate", "tv", SetFromVector<&CMatrix4x4::SetRotate>, pClass);
			pClass->RegisterFunction("transformCoordinate", "tv", TransformCoordinate, pClass);
			pClass->RegisterFunction("setRotateX", "tf", SetFromAngle<&CMatrix4x4::SetRotateX>, pClass);
			pClass->RegisterFunction("setRotateY", "tf", SetFromAngle<&CMatrix4x4::SetRotateY>, pClass);
			pClass->RegisterFunction("setRotateZ", "tf", SetFromAngle<&CMatrix4x4::SetRotateZ>, pClass);
			// The two multiply methods end their signature with '*' and read as many matrix
			// arguments as are passed.
			pClass->RegisterFunction("setMultiply", "txx*", SetMultiply, pClass);
			pClass->RegisterFunction("multiply", "tx*", Multiply, pClass);
			pClass->RegisterFunction("setInverse", "tx", SetInverse, pClass);
			pClass->RegisterFunction("getElement", "ti", GetElement, pClass);
			pClass->RegisterFunction("getVector3", "ti", GetVector3, pClass);
			pClass->RegisterFunction("setElement", "tif", SetElement, pClass);
			RegisterElementProperties(pClass, std::make_integer_sequence<int, CMatrix4x4::kElementCount>());
		}
	}

	// Adds the three classes to the given namespace, each under its own new name.
	void RegisterMathsLibrary(ReflectedNamespace* pGlobal)
	{
		RegisterMatrix(pGlobal);
		RegisterVector2D(pGlobal);
		RegisterVector3D(pGlobal);
	}
}
