// An example native module in C++: the namespace module.geometry (named at registration) with
// a function, a class with a constructor and a property, a define and a function that calls
// back into the script.
//
// Build: c++ -shared -fPIC -I<server>/include/Module GeometryModule.cpp -o geometry.so
// Load:  <modules><module src="/path/to/geometry" /></modules>
#include <cmath>
#include <new>

#include "ModuleInterface.h"

namespace
{
	// Named copies of the interface ids, so their addresses can be passed to CreateInstance and
	// GetInterface.
	constexpr tUUID kArgumentFactoryId = IID_IArgumentFactory;
	constexpr tUUID kBaseObjectId = IID_IBaseObject;
	constexpr tUUID kArrayId = IID_IArray;

	// A count held on an interface, released on scope exit.
	template<class T>
	class Held
	{
	public:
		// Starts empty. Copying is deleted, so one count can never be released twice.
		Held() = default;
		Held(const Held&) = delete;
		Held& operator=(const Held&) = delete;
		~Held()
		{
			if (m_p)
				m_p->Release();
		}
		// Overloading & lets a Held be passed straight to out-parameter calls such as
		// CreateInstance, which store a counted pointer into it. The address of the Held itself is
		// therefore not reachable this way.
		T** operator&() { return &m_p; }
		T* operator->() const { return m_p; }
		T* get() const { return m_p; }
		// Hands the count to the caller, so the destructor no longer releases it.
		T* release()
		{
			T* p = m_p;
			m_p = nullptr;
			return p;
		}

	private:
		T* m_p = nullptr;
	};

	// Set only after registration succeeds. ConstructBox and MapWidths reach the server through
	// it.
	IModuleInterface* g_pModule = nullptr;
	// Keeps the count taken from NewClass, so CheckThis and CheckClass can compare against the
	// class until UnregisterModule releases it.
	IReflectedClass* g_pBoxClass = nullptr;

	struct Box
	{
		float width;
		float height;
	};

	// distance(x1, y1, x2, y2)
	bool Distance(INativeState* state, int32_t, void*)
	{
		float values[4];
		for (int32_t i = 0; i < 4; ++i)
		{
			if (!state->CheckSingle(i, &values[i]))
				return false;
		}
		// The distance is computed from the differences between the second point and the first:
		// distance(0, 0, 3, 4) returns 5.
		state->ReturnDouble(std::hypot(values[2] - values[0], values[3] - values[1]));
		return true;
	}

	// mapWidths(function, box...) -> an array of function(box.width) for each box: calls back
	// into the script once per box.
	bool MapWidths(INativeState* state, int32_t argumentCount, void*)
	{
		Held<IFunction> function;
		if (!state->CheckFunction(0, &function))
			return false;
		Held<IArgumentFactory> factory;
		Held<IArgument> mapped;
		Held<IArray> results;
		// The result array is created as a generic argument, and its array interface is queried
		// from it. The generic handle is what gets returned, while the array view receives the
		// callback results.
		if (g_pModule->CreateInstance(&kArgumentFactoryId, reinterpret_cast<void**>(&factory)) != MODULE_OK ||
			factory->CreateArray(&mapped) != MODULE_OK ||
			mapped->GetInterface(&kArrayId, reinterpret_cast<void**>(&results)) != MODULE_OK)
		{
			state->SetError("mapWidths: out of memory");
			return false;
		}
		// Argument 0 is the function, so the boxes start at index 1. That index also appears in
		// the error message.
		for (int32_t i = 1; i < argumentCount; ++i)
		{
			Held<IBaseObject> object;
			if (!state->CheckClass(g_pBoxClass, i, false, &object))
				return false;
			auto* box = static_cast<Box*>(object->GetPrivate());
			Held<IArgument> width;
			Held<IArgument> argumentList;
			Held<IArray> arguments;
			// A fresh one-element argument array is built for every box. Its Held members release
			// it at the end of each loop pass.
			factory->CreateSingle(&width, box->width);
			factory->CreateArray(&argumentList);
			argumentList->GetInterface(&kArrayId, reinterpret_cast<void**>(&arguments));
			arguments->Insert(width.get());
			// The same results array is passed to every call, so each call's output collects in
			// the one array that is returned.
			if (function->Call(arguments.get(), results.get()) != MODULE_OK)
			{
				state->SetError("mapWidths: the function failed for box %d", i);
				return false;
			}
		}
		state->Return(mapped.get());
		return true;
	}

	void DestroyBox(IBaseObject* object, void*)
	{
		// Frees the Box allocated with new in ConstructBox; registered there as the object's
		// destructor.
		delete static_cast<Box*>(object->GetPrivate());
	}

	// new Box(width, height)
	bool ConstructBox(INativeState* state, int32_t, void*)
	{
		// Both values are read before anything is allocated, so a bad argument returns without
		// creating an object or a Box.
		Box values{};
		if (!state->CheckSingle(0, &values.width) || !state->CheckSingle(1, &values.height))
			return false;
		Held<IBaseObject> object;
		if (g_pModule->CreateInstance(&kBaseObjectId, reinterpret_cast<void**>(&object)) != MODULE_OK)
		{
			state->SetError("Cannot create a Box");
			return false;
		}
		object->SetPrivate(new Box(values));
		object->AddDestructor(DestroyBox, nullptr);
		object->AssignClass(g_pBoxClass);
		// The Held releases this function's count when it goes out of scope after the return.
		state->ReturnObject(object.get());
		return true;
	}

	Box* ThisBox(INativeState* state, Held<IBaseObject>& object)
	{
		// The object is filled into the caller's Held, so it stays referenced, and the returned
		// Box pointer stays valid, until the caller's scope ends.
		return state->CheckThis(&object, g_pBoxClass) ? static_cast<Box*>(object->GetPrivate()) : nullptr;
	}

	// box.width (read and write)
	bool GetWidth(INativeState* state, int32_t, void*)
	{
		Held<IBaseObject> object;
		Box* box = ThisBox(state, object);
		return box && state->ReturnSingle(box->width) == MODULE_OK;
	}

	bool SetWidth(INativeState* state, int32_t, void*)
	{
		Held<IBaseObject> object;
		Box* box = ThisBox(state, object);
		return box && state->CheckSingle(0, &box->width);
	}

	// box.area()
	bool Area(INativeState* state, int32_t, void*)
	{
		Held<IBaseObject> object;
		Box* box = ThisBox(state, object);
		// The product is taken in double: a width of 1.5 and a height of 2 give 3.
		return box && state->ReturnDouble(static_cast<double>(box->width) * box->height) == MODULE_OK;
	}

	bool Register(IModuleInterface* module)
	{
		Held<IReflectedNamespace> geometry;
		// Each || chain stops at its first failing step. Anything already obtained is released by
		// its Held.
		if (module->SetInternalName("geometry") != MODULE_OK || module->GetNamespace(&geometry) != MODULE_OK)
			return false;
		Held<IReflectedClass> box;
		if (geometry->RegisterFunction("distance", "ffff", Distance, nullptr) != MODULE_OK ||
			geometry->RegisterFunction("mapWidths", "f*", MapWidths, nullptr) != MODULE_OK ||
			geometry->NewClass(&box, "Box", nullptr) != MODULE_OK ||
			box->RegisterConstructor("ff", ConstructBox, nullptr) != MODULE_OK ||
			box->AddProperty(nullptr, "width", MODULE_TYPE_FLOAT, GetWidth, SetWidth) != MODULE_OK ||
			box->RegisterFunction("area", "t", Area, nullptr) != MODULE_OK)
			return false;
		Held<IScripting> scripting;
		Held<IDefineHandlers> defines;
		if (module->GetScripting(&scripting) != MODULE_OK || scripting->GetDefineHandlers(&defines) != MODULE_OK ||
			defines->DefineUnsigned("GEOMETRY_SIDES", 4u) != MODULE_OK)
			return false;
		// The class is kept only when every step succeeded. On an earlier failure, the Held
		// releases it here.
		g_pBoxClass = box.release();
		return true;
	}
}

MODULE_EXPORT ModuleHandle RegisterModule(ModuleNamespaceHandle, IModuleInterface* module)
{
	// No exception may reach the server: a failed allocation becomes a failed registration.
	try
	{
		if (!Register(module))
		{
			module->SetError("geometry: the server refused a registration");
			return nullptr;
		}
	}
	catch (const std::bad_alloc&)
	{
		module->SetError("geometry: out of memory");
		return nullptr;
	}
	// The module keeps its own count, which UnregisterModule gives back after its last use of the
	// interface.
	module->AddRef();
	g_pModule = module;
	module->Log(MODULE_LOG_INFO, "geometry: ready");
	return module;
}

MODULE_EXPORT void UnregisterModule(ModuleHandle)
{
	// The class is released first. The module interface is released last, because it is still
	// needed for the log line.
	g_pBoxClass->Release();
	g_pModule->Log(MODULE_LOG_INFO, "geometry: unregistered");
	g_pModule->Release();
}
