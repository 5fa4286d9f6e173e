/*
 * Adds the engine's general script functions to the scripting object: colour packing, a garbage
 * collection trigger and a point-in-polygon test in the global namespace, and clone, move,
 * tostring, createFunction and call in the reflection namespace. Each native reads and checks its
 * arguments through the CNativeState it receives, returns its value by appending to m_RVal, and
 * returns false to report failure, often through Error. The reflection natives look up a hook on
 * the argument's reflected class and run it through RunHook in a second native state whose this is
 * the object. RegisterScriptLibrary also registers the maths and stream libraries and, when the
 * scripting object has define handlers, the colour constants.
 */
#include "Scripting/ScriptLibrary.h"

#include <algorithm>
#include <cmath>

#include "Engine/Argument.h"
#include "Engine/DefineHandlers.h"
#include "Engine/Function.h"
#include "Engine/Mathematics/MathsLibrary.h"
#include "Engine/NativeState.h"
#include "Engine/ScriptStream.h"
#include "Scripting/Scripting.h"

namespace Vantor3D
{
	namespace
	{
		// inPoly refuses polygons with more corners than this.
		constexpr int kMaximumPolygonCorners = 128;
		// The slope inPoly uses for an edge that is (nearly) vertical.
		constexpr float kVerticalSlope = 4294967296.0f;
		// Edges whose x extent is below this are treated as vertical and get kVerticalSlope
		// instead of a division by a value near zero.
		constexpr float kVerticalEpsilon = 1e-6f;

		// a·2^24 + r·2^16 + g·2^8 + b, as toColour makes them.
		constexpr CDefineHandlers::tEntry<uint32_t> kColours[] = {
			{"COLOUR_TRANSPARENT", 0x00000000},
			{"COLOUR_WHITE", 0xFFFFFFFF},
			{"COLOUR_BLACK", 0xFF000000},
			{"COLOUR_RED", 0xFFFF0000},
			{"COLOUR_LIME", 0xFF00FF00},
			{"COLOUR_BLUE", 0xFF0000FF},
			{"COLOUR_YELLOW", 0xFFFFFF00},
			{"COLOUR_AQUA", 0xFF00FFFF},
			{"COLOUR_FUCHSIA", 0xFFFF00FF},
			{"COLOUR_SKYBLUE", 0xFF66CCFF},
			{"COLOUR_SILVER", 0xFFC3C3C3},
			{"COLOUR_GREEN", 0xFF007F00},
			{"COLOUR_ORANGE", 0xFFFF7F00},
		};

		// Packs three or four 0–255 components into one colour; alpha is 255 when only three are
		// passed. For example red 255, green 127, blue 0 gives 0xFFFF7F00, the COLOUR_ORANGE
		// value. The colour is returned as a signed 32-bit number, so any alpha of 128 or more
		// gives a negative script value: COLOUR_BLACK comes out as -16777216.
		bool ToColour(CNativeState* pState, int, void*)
		{
			uint8_t red, green, blue, alpha = 255;
			if (!pState->CheckNumber(0, red) || !pState->CheckNumber(1, green) || !pState->CheckNumber(2, blue))
				return false;
			if (pState->GetArgumentCount() > 3 && !pState->CheckNumber(3, alpha))
				return false;
			uint32_t colour = static_cast<uint32_t>(alpha) << 24 | static_cast<uint32_t>(red) << 16 |
				static_cast<uint32_t>(green) << 8 | blue;
			pState->m_RVal.AddNumber(static_cast<int32_t>(colour));
			return true;
		}

		// pUser is the CScripting passed when RegisterScriptLibrary registers this native; the
		// arguments are ignored and no value is returned.
		bool CollectAllGarbage(CNativeState*, int, void* pUser)
		{
			static_cast<CScripting*>(pUser)->CollectGarbage();
			return true;
		}

		// Counts the polygon edges a ray from the point crosses; odd means inside.
		bool InPoly(CNativeState* pState, int, void*)
		{
			CVector2D point;
			if (!pState->CheckVector2D(0, point))
				return false;
			// Every argument after the point is one corner; the count is checked before the
			// fixed-size stack array below is filled.
			int corners = static_cast<int>(pState->GetArgumentCount()) - 1;
			if (corners > kMaximumPolygonCorners)
				return pState->Error("Too many points");
			CVector2D polygon[kMaximumPolygonCorners];
			for (int i = 0; i < corners; ++i)
			{
				if (!pState->CheckVector2D(i + 1, polygon[i]))
					return false;
			}
			int crossings = 0;
			// With fewer than two corners there is no edge, crossings stays 0 and the result is
			// false.
			for (int i = 0; i < corners && corners > 1; ++i)
			{
				const CVector2D& a = polygon[i];
				// The modulo closes the polygon: the last corner joins back to the first.
				const CVector2D& b = polygon[(i + 1) % corners];
				// Only edges whose x range holds the point's x (open at the smaller x, closed at
				// the larger) are tested against the ray.
				if (!(point.x > std::min(a.x, b.x) && point.x <= std::max(a.x, b.x) && (point.y < a.y || point.y <= b.y)))
					continue;
				float slope = std::fabs(b.x - a.x) < kVerticalEpsilon ? kVerticalSlope : (b.y - a.y) / (b.x - a.x);
				// The edge's y at point.x is a.y + (point.x - a.x) * slope; a point at or below it
				// counts one crossing. Example: edge (0,0)-(2,2) and point (1,0.5) give an edge y
				// of 1, so it counts.
				if (point.y <= a.y + (point.x - a.x) * slope)
					++crossings;
			}
			pState->m_RVal.AddBoolean(crossings % 2 == 1);
			return true;
		}

		// Runs a class hook with pThis as `this` and the given arguments.
		bool RunHook(CNativeState* pState, const ReflectedHook& hook, CBaseObject* pThis, CArgumentArray* pArguments,
			CReturnValue& results)
		{
			// The hook gets its own native state that shares the caller's scripting object and
			// environment and takes pArguments as its arguments, so its return values stay apart
			// from the caller's m_RVal.
			CNativeState hookState(pState->GetScripting(), pState->GetEnvironment(), pArguments);
			hookState.SetThis(pThis);
			if (!hook.function.Call(&hookState, static_cast<int>(pArguments->GetCount()), hook.pUser))
				return false;
			// The hook's return values go to the caller's results only when the hook succeeded; on
			// failure results is left untouched.
			hookState.m_RVal.Move(&results);
			return true;
		}

		// The reflected class of an object argument, or null after reporting the error.
		ReflectedClass* GetArgumentClass(CNativeState* pState, int index, CBaseObject*& pObject)
		{
			pObject = pState->CheckReferenceable(index, "Object");
			if (!pObject)
				return nullptr;
			ReflectedClass* pClass = pObject->GetReflectedClass();
			if (!pClass)
				pState->Error("Class not part of reflection");
			return pClass;
		}

		// Runs the class's clone hook on the object with no arguments and returns the hook's first
		// result, which must be an object.
		bool Clone(CNativeState* pState, int, void*)
		{
			CBaseObject* pObject;
			ReflectedClass* pClass = GetArgumentClass(pState, 0, pObject);
			if (!pClass)
				return false;
			const ReflectedHook* pHook = pClass->FindCloneHook();
			if (!pHook)
				return pState->Error("Class is not cloneable");
			CArgumentArray arguments;
			CReturnValue results;
			if (!RunHook(pState, *pHook, pObject, &arguments, results))
				return false;
			CArgument* pResult = results.Get(0);
			if (!pResult || !pResult->IsObject())
				return pState->Error("Clone didn't return anything");
			pState->m_RVal.Add(pResult);
			return true;
		}

		// move(target, source) runs the target class's move hook with the target as this and the
		// source as its one argument, then returns true. Moving an object onto itself is refused
		// before the hook is looked up.
		bool Move(CNativeState* pState, int, void*)
		{
			CBaseObject* pTarget;
			ReflectedClass* pClass = GetArgumentClass(pState, 0, pTarget);
			if (!pClass)
				return false;
			CBaseObject* pSource = pState->CheckReferenceable(1, "Object");
			if (!pSource)
				return false;
			if (pSource == pTarget)
				return pState->Error("Cannot move to same place");
			const ReflectedHook* pHook = pClass->FindMoveHook();
			if (!pHook)
				return pState->Error("Class is not movable");
			CArgumentArray arguments;
			arguments.AddObject(pSource);
			CReturnValue results;
			if (!RunHook(pState, *pHook, pTarget, &arguments, results))
				return false;
			pState->m_RVal.AddBoolean(true);
			return true;
		}

		// tostring(object) runs the class's ToString hook with no arguments and returns its first
		// result only if that is a string; a missing result and a wrong type give different
		// errors.
		bool ToString(CNativeState* pState, int, void*)
		{
			CBaseObject* pObject;
			ReflectedClass* pClass = GetArgumentClass(pState, 0, pObject);
			if (!pClass)
				return false;
			const ReflectedHook* pHook = pClass->FindToStringHook();
			if (!pHook)
				return pState->Error("Class doesn't implement ToString");
			CArgumentArray arguments;
			CReturnValue results;
			if (!RunHook(pState, *pHook, pObject, &arguments, results))
				return false;
			CArgument* pResult = results.Get(0);
			if (!pResult)
				return pState->Error("ToString didn't return anything");
			if (pResult->GetType() != ARGUMENT_STRING)
				return pState->Error("ToString didn't return a string");
			pState->m_RVal.Add(pResult);
			return true;
		}

		bool CreateFunction(CNativeState* pState, int, void*)
		{
			CFunction* pFunction = pState->CheckFunction(0);
			if (!pFunction)
				return false;
			pState->m_RVal.AddObject(pFunction);
			return true;
		}

		// call(function, ...) needs an instance of the scripting object's function class first;
		// the remaining arguments are copied in order and passed on. Only the first return value
		// comes back, and when the call fails or returns nothing the native still succeeds with no
		// value.
		bool Call(CNativeState* pState, int, void*)
		{
			CFunction* pFunction;
			if (!pState->CheckClass(pState->GetScripting()->GetFunctionClass(), 0, false, &pFunction))
				return false;
			CArgumentArray arguments(pState->GetArgumentCount());
			for (size_t i = 1; i < pState->GetArgumentCount(); ++i)
				pState->CopyArgument(i, arguments);
			CReturnValue results;
			if (pFunction->Call(arguments, &results) && results.GetCount() > 0)
				pState->m_RVal.Add(results.Get(0));
			return true;
		}
	}

	void RegisterScriptLibrary(CScripting* pScripting)
	{
		ReflectedNamespace& global = pScripting->GetGlobal();
		RegisterMathsLibrary(&global);
		// The class the stream library returns is kept as the text reader class.
		pScripting->SetTextReaderClass(RegisterStreamLibrary(&global));
		// Signatures give one letter per argument; the typings writer reads '|' as making the
		// letters after it optional and '*' as any number of further values, so "iii|i" means
		// three required integers and one optional integer.
		global.RegisterFunction("toColour", "iii|i", ToColour);
		global.RegisterFunction("collectAllGarbage", "", CollectAllGarbage, pScripting);
		global.RegisterFunction("inPoly", "z*", InPoly);

		ReflectedNamespace* pReflection = pScripting->GetReflectionNamespace();
		pReflection->RegisterFunction("clone", "x", Clone);
		pReflection->RegisterFunction("move", "xx", Move);
		pReflection->RegisterFunction("tostring", "x", ToString);
		pReflection->RegisterFunction("createFunction", "c", CreateFunction);
		pReflection->RegisterFunction("call", "x", Call);

		// The colour names are defined only when the scripting object has define handlers.
		if (CDefineHandlers* pDefines = pScripting->GetDefines())
			pDefines->Define(kColours);
	}
}
