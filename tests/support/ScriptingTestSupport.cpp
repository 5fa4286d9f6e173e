/*
 * Supplies the scripting fixture and its helpers. SetUp registers a "test" namespace of natives,
 * properties and classes, then builds the Lua, JS and Sq VMs and a "test" environment for each.
 * RecordLua, RecordJS and RecordSq clear the shared record array, run code that calls test.record,
 * and return what it recorded as text. Natives reach the fixture through the user pointer they
 * were registered with. TearDown drops every stored script value and environment before the VMs
 * and the scripting host.
 */
#include "support/ScriptingTestSupport.h"

#include <cstdio>
#include <map>

namespace ScriptingTest
{
	namespace
	{
		// Only natives registered with this as their user data may call this; the others receive
		// null.
		CScriptingFixture* Fixture(void* pUser)
		{
			return static_cast<CScriptingFixture*>(pUser);
		}

		// Backs test.counter for the whole file; SetUp resets it so one test cannot see another's
		// value.
		int32_t g_iCounter = 0;

		bool Echo(CNativeState* pState, int, void*)
		{
			pState->m_RVal.Add(pState->GetArgument(0));
			return true;
		}

		bool TypeOf(CNativeState* pState, int, void*)
		{
			CArgument* pArgument = pState->GetArgument(0);
			// Returns "none" when the call had no first argument.
			pState->m_RVal.AddString(pArgument ? pArgument->GetTypeName() : "none");
			return true;
		}

		bool Fail(CNativeState* pState, int, void*)
		{
			// A null result means CheckString has already failed the call. Otherwise the text goes
			// in as the argument of "%s", so a % in the script's text is not read as a format.
			const char* text = pState->CheckString(0);
			return text && pState->Error("%s", text);
		}

		bool FailLong(CNativeState* pState, int, void*)
		{
			// 2000 characters, for testing how a long error message is carried.
			std::string text(2000, 'x');
			return pState->Error("%s", text.c_str());
		}

		bool Int64(CNativeState* pState, int, void*)
		{
			// 3000000000 is beyond the int32 range, so it must go out as a 64-bit number.
			pState->m_RVal.AddNumber(static_cast<int64_t>(3000000000LL));
			return true;
		}

		bool MakeThing(CNativeState* pState, int, void* pUser)
		{
			CScriptingFixture* pFixture = Fixture(pUser);
			// Adopt takes over the reference from new. The Thing is given the fixture's
			// m_iThingsDestroyed, which ConstructDerived does not pass.
			Strong<CThing> pThing =
				Strong<CThing>::Adopt(new CThing(pFixture->m_pThingClass, &pFixture->m_iThingsDestroyed));
			pState->m_RVal.AddObject(pThing);
			return true;
		}

		bool SameThing(CNativeState* pState, int, void* pUser)
		{
			// Hands out the same object on every call, for identity tests across calls and
			// languages.
			pState->m_RVal.AddObject(Fixture(pUser)->m_pSameThing);
			return true;
		}

		// Destroys the shared thing at once, whatever holds it.
		bool DestroySame(CNativeState*, int, void* pUser)
		{
			// Detach empties the fixture's pointer before Obliterate, so TearDown never touches a
			// destroyed object and later calls do nothing.
			if (CThing* pThing = Fixture(pUser)->m_pSameThing.Detach())
				pThing->Obliterate();
			return true;
		}

		bool CallFunction(CNativeState* pState, int, void*)
		{
			CFunction* pFunction = pState->CheckFunction(0);
			if (!pFunction)
				return false;
			CArgumentArray arguments;
			// Argument 0 is the function; every later argument is passed on, and only the first
			// result comes back.
			for (size_t i = 1; i < pState->GetArgumentCount(); ++i)
				arguments.Add(pState->GetArgument(i));
			CReturnValue results;
			if (!pFunction->Call(arguments, &results))
				return pState->Error("call failed");
			if (results.GetCount() > 0)
				pState->m_RVal.Add(results.Get(0));
			return true;
		}

		bool Store(CNativeState* pState, int, void* pUser)
		{
			CFunction* pFunction = pState->CheckFunction(0);
			if (!pFunction)
				return false;
			// Kept until TearDown clears it; CallStored calls it later with no arguments.
			Fixture(pUser)->m_pStoredFunction = pFunction;
			return true;
		}

		// 1 from the Lua environment, 2 from the JavaScript one, 0 from anywhere else.
		bool Environment(CNativeState* pState, int, void* pUser)
		{
			CScriptingFixture* pFixture = Fixture(pUser);
			CScriptEnvironment* pEnvironment = pState->GetEnvironment();
			// Apart from the two cases the comment above names, the Sq environment gives 3.
			int32_t which = pEnvironment == pFixture->m_pLuaEnvironment ? 1
				: pEnvironment == pFixture->m_pJSEnvironment            ? 2
				: pEnvironment == pFixture->m_pSqEnvironment            ? 3
																		: 0;
			pState->m_RVal.AddNumber(which);
			return true;
		}

		// A stream over the bytes of the argument (a string or bytes), positioned at its start.
		bool MakeStream(CNativeState* pState, int, void*)
		{
			CArgument* pArgument = pState->GetArgument(0);
			Strong<CUnlimitedStream> pStream = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
			// With no argument the stream stays empty. Bytes are copied as they are; any other
			// type goes through CheckString, which fails the call when the value is not a string.
			if (pArgument && pArgument->GetType() == ARGUMENT_BYTES)
			{
				auto* pBytes = static_cast<CArgumentBytes*>(pArgument);
				pStream->Write(pBytes->GetData(), pBytes->GetLength());
			}
			else if (pArgument)
			{
				size_t length = 0;
				const char* text = pState->CheckString(0, &length);
				if (!text)
					return false;
				pStream->Write(text, length);
			}
			// Write leaves the position at the end, so the seek is what lets a reader start from
			// the first byte.
			pStream->Seek(0, SEEK_ORIGIN_SET);
			pState->ReturnStream(pStream);
			return true;
		}

		bool CallStored(CNativeState* pState, int, void* pUser)
		{
			CFunction* pFunction = Fixture(pUser)->m_pStoredFunction;
			if (!pFunction)
				return pState->Error("nothing stored");
			CArgumentArray arguments;
			CReturnValue results;
			if (!pFunction->Call(arguments, &results))
				return pState->Error("call failed");
			if (results.GetCount() > 0)
				pState->m_RVal.Add(results.Get(0));
			return true;
		}

		// The shape of a value: type names without their prefix, arrays in [], maps in {}
		// with their keys in order.
		std::string Describe(const CArgument* pArgument)
		{
			if (!pArgument)
				return "none";
			// The pointer offset drops the prefix and assumes every type name begins with
			// "ARGUMENT_".
			std::string name = pArgument->GetTypeName() + strlen("ARGUMENT_");
			if (pArgument->GetType() == ARGUMENT_ARRAY)
			{
				auto* pArray = static_cast<const CArgumentArray*>(pArgument);
				name += "[";
				for (size_t i = 0; i < pArray->GetCount(); ++i)
					name += (i ? "," : "") + Describe(pArray->Get(i));
				name += "]";
			}
			else if (pArgument->GetType() == ARGUMENT_MAP)
			{
				// std::map sorts the keys, so a map built with b before a is still described as
				// {a:…,b:…}, whatever order the map iterates in.
				std::map<std::string, std::string> entries;
				for (const auto& [key, pValue] : *static_cast<const CArgumentMap*>(pArgument))
					entries[key] = Describe(pValue);
				name += "{";
				for (const auto& [key, value] : entries)
					name += (name.back() == '{' ? "" : ",") + key + ":" + value;
				name += "}";
			}
			return name;
		}

		bool DescribeNative(CNativeState* pState, int, void*)
		{
			pState->m_RVal.AddString(Describe(pState->GetArgument(0)).c_str());
			return true;
		}

		bool GetCounter(CNativeState* pState, int, void*)
		{
			pState->m_RVal.AddNumber(g_iCounter);
			return true;
		}

		bool SetCounter(CNativeState* pState, int, void*)
		{
			// CheckNumber writes straight into the counter and fails the call when argument 0 is
			// not a number.
			return pState->CheckNumber(0, g_iCounter);
		}

		bool ConstructThing(CNativeState* pState, int, void* pUser)
		{
			CScriptingFixture* pFixture = Fixture(pUser);
			Strong<CThing> pThing =
				Strong<CThing>::Adopt(new CThing(pFixture->m_pThingClass, &pFixture->m_iThingsDestroyed));
			// The constructor's argument is optional, so the value is read only when one was
			// given.
			if (pState->GetArgumentCount() > 0 && !pState->CheckNumber(0, pThing->m_iValue))
				return false;
			pState->m_RVal.AddObject(pThing);
			return true;
		}

		bool ConstructDerived(CNativeState* pState, int, void* pUser)
		{
			CScriptingFixture* pFixture = Fixture(pUser);
			Strong<CThing> pThing = Strong<CThing>::Adopt(new CThing(pFixture->m_pDerivedClass));
			pState->m_RVal.AddObject(pThing);
			return true;
		}

		// "ts.|b": the string argument comes back.
		bool ThingMethod(CNativeState* pState, int, void* pUser)
		{
			CThing* pThing;
			// GetThis fails the call when this is not an object of the Thing class.
			if (!pState->GetThis(Fixture(pUser)->m_pThingClass, &pThing))
				return false;
			const char* text = pState->CheckString(0);
			if (!text)
				return false;
			pState->m_RVal.AddString(text);
			return true;
		}

		bool GetValue(CNativeState* pState, int, void* pUser)
		{
			CThing* pThing;
			if (!pState->GetThis(Fixture(pUser)->m_pThingClass, &pThing))
				return false;
			pState->m_RVal.AddNumber(pThing->m_iValue);
			return true;
		}

		bool SetValue(CNativeState* pState, int, void* pUser)
		{
			CThing* pThing;
			return pState->GetThis(Fixture(pUser)->m_pThingClass, &pThing) && pState->CheckNumber(0, pThing->m_iValue);
		}

		bool GetConstant(CNativeState* pState, int, void*)
		{
			pState->m_RVal.AddNumber(static_cast<int32_t>(7));
			return true;
		}

		// Destroys the object it runs on, then asks for `this` again.
		bool DestroySelf(CNativeState* pState, int, void* pUser)
		{
			CThing* pThing;
			if (!pState->GetThis(Fixture(pUser)->m_pThingClass, &pThing))
				return false;
			pThing->Obliterate();
			// The second GetThis runs on an object that has already been destroyed, and its answer
			// becomes the result of the native.
			return pState->GetThis(Fixture(pUser)->m_pThingClass, &pThing);
		}

		bool OtherPoke(CNativeState* pState, int, void* pUser)
		{
			CBaseObject* pOther;
			// The class to check this against comes from the user data, which RegisterTestNatives
			// sets to m_pOtherClass.
			return pState->GetThis(static_cast<ReflectedClass*>(pUser), &pOther);
		}
	}

	std::string Catch(const std::string& body)
	{
		// The JS form: whether or not the body throws, exactly one record is made, either 'no
		// error' or the message.
		return "try { " + body + "; test.record('no error'); } catch (e) { test.record(e.message); }";
	}

	std::string Protected(const std::string& body)
	{
		// The Lua form. gsub strips a chunk prefix such as [string "test"]:3: so only the message
		// is recorded, and the extra parentheses drop gsub's second result.
		return "local text = tostring local ok, e = pcall(function() " + body +
			R"( end) test.record(ok and 'no error' or (text(e):gsub('^%[string "[^"]*"%]:%d+: ', ''))))";
	}

	bool CScriptingFixture::Run(CScriptEnvironment* pEnvironment, const std::string& code, const char* name)
	{
		// The code is run as a chunk under the given name, and the success of DoFile is returned.
		Strong<CMemoryStream> pStream = Strong<CMemoryStream>::Adopt(new CMemoryStream(code.data(), code.size()));
		return pEnvironment->DoFile(pStream, name);
	}

	void DestroyEnvironment(Strong<CScriptEnvironment>& pEnvironment)
	{
		// Destroy runs before the reference is dropped; a null pointer is simply left null.
		if (pEnvironment)
			pEnvironment->Destroy();
		pEnvironment = nullptr;
	}

	std::string Encoding(const CArgument* pArgument)
	{
		// The leading type byte makes payloads that encode alike but differ in type give different
		// strings.
		CUnlimitedStream stream;
		uint8_t type = pArgument->GetType();
		stream.Write(&type, 1);
		EXPECT_TRUE(pArgument->Write(&stream));
		return std::string(reinterpret_cast<const char*>(stream.GetData()), static_cast<size_t>(stream.GetLength()));
	}

	bool RecordArguments(CNativeState* pState, int, void* pUser)
	{
		// The user data is the fixture's record array; every argument is appended, in order.
		for (size_t i = 0; i < pState->GetArgumentCount(); ++i)
			static_cast<CArgumentArray*>(pUser)->Add(pState->GetArgument(i));
		return true;
	}

	std::vector<std::string> RecordedTexts(const CArgumentArray& recorded)
	{
		std::vector<std::string> texts;
		for (size_t i = 0; i < recorded.GetCount(); ++i)
		{
			const CArgument* pArgument = recorded.Get(i);
			char number[64];
			switch (pArgument->GetType())
			{
				case ARGUMENT_STRING:
					texts.emplace_back(static_cast<const CArgumentString*>(pArgument)->GetString());
					break;
				case ARGUMENT_BOOLEAN:
					texts.emplace_back(static_cast<const CArgumentBoolean*>(pArgument)->m_Value ? "true" : "false");
					break;
				case ARGUMENT_NIL: texts.emplace_back("nil"); break;
				case ARGUMENT_INTEGER:
				case ARGUMENT_LONGINTEGER:
				case ARGUMENT_FLOAT:
				case ARGUMENT_DOUBLE:
				{
					double value = 0;
					pArgument->ToNumber(value);
					// Whole numbers print with no decimals and others with 9 significant digits;
					// for example, 3000000000 gives "3000000000" and 2.5 gives "2.5".
					bool integral = value == static_cast<double>(static_cast<int64_t>(value));
					snprintf(number, sizeof(number), integral ? "%.0f" : "%.9g", value);
					texts.emplace_back(number);
					break;
				}
				// Any other type is recorded under its type name.
				default: texts.emplace_back(pArgument->GetTypeName()); break;
			}
		}
		return texts;
	}

	Strong<CScriptEnvironment> CScriptingFixture::ResourceEnvironment(CScriptingVM* pVM, CThing* pResource)
	{
		Strong<CScriptEnvironment> pEnvironment = pVM->CreateEnvironment("resource");
		EXPECT_TRUE(pEnvironment);
		// The environment is stored so that TearDown destroys it along with the three test
		// environments.
		pEnvironment->SetOwner(pResource, AsResource(pResource));
		m_ResourceEnvironments.push_back(pEnvironment);
		return pEnvironment;
	}

	std::vector<std::string> CScriptingFixture::RecordJS(const std::string& code)
	{
		// The clear makes the result hold only what this run records; on failure the code and the
		// log are printed.
		m_pRecorded->Clear();
		EXPECT_TRUE(RunJS(code)) << code << "\n" << GetLog();
		return Recorded();
	}

	std::vector<std::string> CScriptingFixture::RecordLua(const std::string& code)
	{
		m_pRecorded->Clear();
		EXPECT_TRUE(RunLua(code)) << code << "\n" << GetLog();
		return Recorded();
	}

	std::vector<std::string> CScriptingFixture::RecordSq(const std::string& code)
	{
		m_pRecorded->Clear();
		EXPECT_TRUE(RunSq(code)) << code << "\n" << GetLog();
		return Recorded();
	}

	void CScriptingFixture::RegisterTestNatives()
	{
		ReflectedNamespace* pTest = m_pScripting->GetGlobal().AddNamespace("test");
		// record writes into m_pRecorded, which is why RecordArguments receives the array as its
		// user data.
		pTest->RegisterFunction("record", "*", RecordArguments, m_pRecorded.Get());
		pTest->RegisterFunction("echo", ".", Echo);
		pTest->RegisterFunction("typeOf", ".", TypeOf);
		pTest->RegisterFunction("fail", "s", Fail);
		pTest->RegisterFunction("failLong", "", FailLong);
		pTest->RegisterFunction("int64", "", Int64);
		pTest->RegisterFunction("makeThing", "", MakeThing, this);
		pTest->RegisterFunction("sameThing", "", SameThing, this);
		pTest->RegisterFunction("destroySame", "", DestroySame, this);
		pTest->RegisterFunction("call", "c*", CallFunction);
		pTest->RegisterFunction("store", "c", Store, this);
		pTest->RegisterFunction("environment", "", Environment, this);
		pTest->RegisterFunction("stream", "|s", MakeStream);
		pTest->RegisterFunction("callStored", "", CallStored, this);
		pTest->RegisterFunction("describe", ".", DescribeNative);
		// rootConstant sits on the global namespace and, with no setter, can only be read.
		m_pScripting->GetGlobal().AddProperty(nullptr, "rootConstant", ARGUMENT_INTEGER, GetConstant, nullptr);
		pTest->AddProperty(nullptr, "counter", ARGUMENT_INTEGER, GetCounter, SetCounter);
		pTest->AddProperty(nullptr, "constant", ARGUMENT_INTEGER, GetConstant, nullptr);

		m_pThingClass = pTest->NewClass("Thing");
		m_pThingClass->RegisterConstructor("t|i", ConstructThing, this);
		m_pThingClass->RegisterFunction("method", "ts.|b", ThingMethod, this);
		m_pThingClass->RegisterFunction("destroySelf", "t", DestroySelf, this);
		m_pThingClass->AddProperty(this, "value", ARGUMENT_INTEGER, GetValue, SetValue);
		m_pThingClass->AddProperty(this, "constant", ARGUMENT_INTEGER, GetConstant, nullptr);
		// Derived is registered with Thing as its parent; Other is unrelated and gets its own
		// class as the user data for poke.
		m_pDerivedClass = pTest->NewClass("Derived", m_pThingClass);
		m_pDerivedClass->RegisterConstructor("t", ConstructDerived, this);
		m_pOtherClass = pTest->NewClass("Other");
		m_pOtherClass->RegisterFunction("poke", "t", OtherPoke, m_pOtherClass);

		// The same bits are given once as unsigned and once as signed, so tests can compare how
		// each language sees them.
		m_Defines.Define("TEST_UNSIGNED", 0xFFFFFFFFu);
		m_Defines.Define("TEST_SIGNED", static_cast<int32_t>(-1));
	}

	void CScriptingFixture::SetUp()
	{
		// All natives and classes are registered before the VMs exist and DefineClasses runs.
		// m_pSameThing must wait for RegisterTestNatives because it needs m_pThingClass.
		g_iCounter = 0;
		m_pScripting = std::make_unique<CScripting>(&m_Defines);
		RegisterTestNatives();
		RegisterNatives();
		m_pSameThing = Strong<CThing>::Adopt(new CThing(m_pThingClass));
		m_pLua = CreateLuaScripting(m_pScripting.get());
		m_pJS = CreateJSScripting(m_pScripting.get());
		m_pSq = CreateSqScripting(m_pScripting.get());
		ASSERT_TRUE(m_pScripting->DefineClasses());
		m_pLuaEnvironment = m_pLua->CreateEnvironment("test");
		m_pJSEnvironment = m_pJS->CreateEnvironment("test");
		m_pSqEnvironment = m_pSq->CreateEnvironment("test");
		ASSERT_TRUE(m_pLuaEnvironment);
		ASSERT_TRUE(m_pJSEnvironment);
		ASSERT_TRUE(m_pSqEnvironment);
	}

	void CScriptingFixture::TearDown()
	{
		// The stored function and the records are dropped while the environments still exist.
		// Environments go before their VMs, and the VMs were given m_pScripting.get(), so
		// m_pScripting is reset last.
		m_pStoredFunction = nullptr;
		m_pRecorded->Clear();
		DestroyEnvironment(m_pLuaEnvironment);
		DestroyEnvironment(m_pJSEnvironment);
		DestroyEnvironment(m_pSqEnvironment);
		for (Strong<CScriptEnvironment>& pEnvironment : m_ResourceEnvironments)
			DestroyEnvironment(pEnvironment);
		m_ResourceEnvironments.clear();
		m_pSameThing = nullptr;
		m_pSq.reset();
		m_pJS.reset();
		m_pLua.reset();
		m_pScripting.reset();
	}
}
