/*
 * An example native module in C: the namespace module.greeter with a function, a class with a
 * constructor and a property, a define and a function that calls back into the script.
 *
 * Build: cc -shared -fPIC -I<server>/include/Module GreeterModule.c -o greeter.so
 * Load:  <modules><module src="/path/to/greeter" /></modules>
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ModuleInterface.h"

MODULE_DEFINE_NAME("greeter")

static const tUUID kArgumentFactoryId = IID_IArgumentFactory;
/* Named copies of the interface ids, so their addresses can be passed to CreateInstance and
   GetInterface. */
static const tUUID kBaseObjectId = IID_IBaseObject;
static const tUUID kArrayId = IID_IArray;

/* What the module keeps between calls; released in UnregisterModule. */
struct Greeter
{
	/* Set before anything else in RegisterModule and released last in UnregisterModule. */
	IModuleInterface* module;
	/* Created once at registration and shared by every Apply call to build argument arrays. */
	IArgumentFactory* factory;
	IReflectedClass* counterClass;
};

/* Its address is the handle RegisterModule returns, and UnregisterModule casts the handle back to
   it. */
static struct Greeter g_Greeter;

/* greet(name) -> "Hello, <name>!" */
static bool Greet(INativeState* state, int32_t argumentCount, void* user)
{
	(void)argumentCount;
	(void)user;
	size_t length = 0;
	/* The name comes with its length, which bounds how many bytes %.*s reads. */
	const char* name = state->lpVtbl->CheckString(state, 0, &length);
	if (!name)
		return false;
	char text[256];
	/* The name is capped at 200 bytes, so "Hello, " plus 200 bytes plus "!" is 208 characters,
	   within the 256-byte buffer. written is that length, without the terminating zero. */
	int written = snprintf(text, sizeof(text), "Hello, %.*s!", (int)(length < 200 ? length : 200), name);
	state->lpVtbl->ReturnString(state, text, (size_t)written);
	return true;
}

/* apply(function, value) -> function(value): calls back into the script. */
static bool Apply(INativeState* state, int32_t argumentCount, void* user)
{
	(void)argumentCount;
	(void)user;
	IFunction* function = NULL;
	IArgument* value = NULL;
	if (!state->lpVtbl->CheckFunction(state, 0, &function))
		return false;
	/* The error reports index 1 as argument 2, counting from one. The function's count is already
	   held, so it is released on this path too. */
	if (state->lpVtbl->GetArgument(state, 1, &value) != MODULE_OK)
	{
		function->lpVtbl->Release(function);
		state->lpVtbl->SetError(state, "Expected a value for argument %d", 2);
		return false;
	}
	IArgument* argumentList = NULL;
	IArgument* resultList = NULL;
	IArray* arguments = NULL;
	IArray* results = NULL;
	IArgumentFactory* factory = g_Greeter.factory;
	factory->lpVtbl->CreateArray(factory, &argumentList);
	factory->lpVtbl->CreateArray(factory, &resultList);
	argumentList->lpVtbl->GetInterface(argumentList, &kArrayId, (void**)&arguments);
	resultList->lpVtbl->GetInterface(resultList, &kArrayId, (void**)&results);
	arguments->lpVtbl->Insert(arguments, value);
	/* The single value is passed in a one-element array, and the callback's results are collected
	   into a second array. */
	bool called = function->lpVtbl->Call(function, arguments, results) == MODULE_OK;
	if (called)
	{
		IArgument* result = NULL;
		/* Only the first result is returned. With no result, apply still succeeds without
		   returning a value. */
		if (results->lpVtbl->GetAt(results, 0, &result) == MODULE_OK)
		{
			state->lpVtbl->Return(state, result);
			result->lpVtbl->Release(result);
		}
	}
	else
		state->lpVtbl->SetError(state, "The function given to apply failed");
	/* Every count taken above is given back whether or not the call succeeded. */
	results->lpVtbl->Release(results);
	arguments->lpVtbl->Release(arguments);
	resultList->lpVtbl->Release(resultList);
	argumentList->lpVtbl->Release(argumentList);
	value->lpVtbl->Release(value);
	function->lpVtbl->Release(function);
	return called;
}

/* A Counter's value lives in memory the object's destructor frees. */
static void DestroyCounter(IBaseObject* object, void* user)
{
	(void)user;
	/* Frees the int32_t allocated with malloc in ConstructCounter. */
	free(object->lpVtbl->GetPrivate(object));
}

/* The Counter of a method call; null with the error set when "this" is none. */
static IBaseObject* ThisCounter(INativeState* state, int32_t** value)
{
	/* On success, the caller gets a counted object it must release. value is written only in that
	   case. */
	IBaseObject* object = NULL;
	if (!state->lpVtbl->CheckThis(state, &object, g_Greeter.counterClass))
		return NULL;
	*value = (int32_t*)object->lpVtbl->GetPrivate(object);
	return object;
}

/* new Counter(start = 0) */
static bool ConstructCounter(INativeState* state, int32_t argumentCount, void* user)
{
	(void)user;
	int32_t start = 0;
	/* The start value is optional: with no arguments it stays 0. */
	if (argumentCount > 0 && !state->lpVtbl->CheckInt32(state, 0, &start))
		return false;
	IModuleInterface* module = g_Greeter.module;
	IBaseObject* object = NULL;
	if (module->lpVtbl->CreateInstance(module, &kBaseObjectId, (void**)&object) != MODULE_OK)
	{
		state->lpVtbl->SetError(state, "Cannot create a Counter");
		return false;
	}
	int32_t* value = (int32_t*)malloc(sizeof(int32_t));
	*value = start;
	object->lpVtbl->SetPrivate(object, value);
	object->lpVtbl->AddDestructor(object, DestroyCounter, NULL);
	object->lpVtbl->AssignClass(object, g_Greeter.counterClass);
	state->lpVtbl->ReturnObject(state, object);
	/* Drops this function's count after handing the object to the state. */
	object->lpVtbl->Release(object);
	return true;
}

/* counter.value (read and write) */
static bool GetCounterValue(INativeState* state, int32_t argumentCount, void* user)
{
	(void)argumentCount;
	(void)user;
	int32_t* value = NULL;
	IBaseObject* object = ThisCounter(state, &value);
	if (!object)
		return false;
	/* The count is released after the value is read, so the pointer is not used after the object
	   could be freed. */
	state->lpVtbl->ReturnInt32(state, *value);
	object->lpVtbl->Release(object);
	return true;
}

static bool SetCounterValue(INativeState* state, int32_t argumentCount, void* user)
{
	(void)argumentCount;
	(void)user;
	int32_t* value = NULL;
	int32_t newValue = 0;
	IBaseObject* object = ThisCounter(state, &value);
	if (!object)
		return false;
	/* The stored value changes only when argument 0 is a valid int32. */
	bool valid = state->lpVtbl->CheckInt32(state, 0, &newValue);
	if (valid)
		*value = newValue;
	object->lpVtbl->Release(object);
	return valid;
}

/* counter.increment() -> the new value */
static bool IncrementCounter(INativeState* state, int32_t argumentCount, void* user)
{
	(void)argumentCount;
	(void)user;
	int32_t* value = NULL;
	IBaseObject* object = ThisCounter(state, &value);
	if (!object)
		return false;
	/* Pre-increment, so a counter at 5 becomes 6 and returns 6. */
	state->lpVtbl->ReturnInt32(state, ++*value);
	object->lpVtbl->Release(object);
	return true;
}

MODULE_EXPORT ModuleHandle RegisterModule(ModuleNamespaceHandle ns, IModuleInterface* module)
{
	(void)ns;
	/* The server's count on the interface ends with this call: keep one of our own. */
	module->lpVtbl->AddRef(module);
	/* Stored before any step that can fail. The failure path below gives back the count taken
	   above. */
	g_Greeter.module = module;
	if (module->lpVtbl->SetInternalName(module, "greeter") != MODULE_OK ||
		module->lpVtbl->CreateInstance(module, &kArgumentFactoryId, (void**)&g_Greeter.factory) != MODULE_OK)
	{
		module->lpVtbl->SetError(module, "greeter: the server refused the namespace");
		module->lpVtbl->Release(module);
		return NULL;
	}
	IReflectedNamespace* greeter = NULL;
	module->lpVtbl->GetNamespace(module, &greeter);
	greeter->lpVtbl->RegisterFunction(greeter, "greet", "s", Greet, NULL);
	greeter->lpVtbl->RegisterFunction(greeter, "apply", "f*", Apply, NULL);
	greeter->lpVtbl->NewClass(greeter, &g_Greeter.counterClass, "Counter", NULL);
	/* The class keeps the count from NewClass in g_Greeter. UnregisterModule releases it. */
	IReflectedClass* counter = g_Greeter.counterClass;
	counter->lpVtbl->RegisterConstructor(counter, "|i", ConstructCounter, NULL);
	counter->lpVtbl->AddProperty(counter, NULL, "value", MODULE_TYPE_INTEGER, GetCounterValue, SetCounterValue);
	counter->lpVtbl->RegisterFunction(counter, "increment", "t", IncrementCounter, NULL);
	/* The namespace is needed only for registration, so its count is returned here. */
	greeter->lpVtbl->Release(greeter);

	IScripting* scripting = NULL;
	IDefineHandlers* defines = NULL;
	module->lpVtbl->GetScripting(module, &scripting);
	scripting->lpVtbl->GetDefineHandlers(scripting, &defines);
	defines->lpVtbl->DefineSigned(defines, "GREETER_ANSWER", 42);
	defines->lpVtbl->Release(defines);
	scripting->lpVtbl->Release(scripting);

	module->lpVtbl->Log(module, MODULE_LOG_INFO, "greeter: ready");
	/* Returning the global struct lets UnregisterModule find the module, factory and class without
	   other state. */
	return &g_Greeter;
}

MODULE_EXPORT void UnregisterModule(ModuleHandle handle)
{
	/* The handle is &g_Greeter, as returned by RegisterModule. */
	struct Greeter* greeter = (struct Greeter*)handle;
	greeter->counterClass->lpVtbl->Release(greeter->counterClass);
	greeter->factory->lpVtbl->Release(greeter->factory);
	/* Logging comes before the final Release, because the interface may not survive it. */
	greeter->module->lpVtbl->Log(greeter->module, MODULE_LOG_INFO, "greeter: unregistered");
	greeter->module->lpVtbl->Release(greeter->module);
}
