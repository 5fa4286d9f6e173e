// What scripts see of resources: the calling resource, exports, the resource's files, the
// Resource class and the manager's lookups.
#include <string>

#include "Engine/Argument.h"
#include "Engine/NativeState.h"
#include "Engine/Text.h"
#include "Scripting/ResourceMgr.h"
#include "Scripting/Scripting.h"

namespace Vantor3D
{
	namespace
	{
		// The user pointer is the manager: RegisterFunctions passes this for every global
		// function.
		CResourceMgr* Manager(void* pUser)
		{
			return static_cast<CResourceMgr*>(pUser);
		}

		// The file natives need a calling resource.
		CResource* RequireResource(CNativeState* pState)
		{
			// When no calling resource is found, an error is set on the state and null is
			// returned.
			CResource* pResource = GetCallingResource(pState);
			if (!pResource)
				pState->Error("No resource is calling");
			return pResource;
		}

		bool GetThisResource(CNativeState* pState, int, void*)
		{
			// No error is raised here: without a calling resource a null object is returned.
			pState->m_RVal.AddObject(GetCallingResource(pState));
			return true;
		}

		bool ExportFunction(CNativeState* pState, int, void*)
		{
			// Returns false when argument 0 is not a string or argument 1 is not a function.
			const char* name = pState->CheckString(0);
			if (!name || !pState->CheckFunction(1))
				return false;
			CResource* pResource = RequireResource(pState);
			if (!pResource)
				return false;
			// A clone of the function is stored under the name, replacing any earlier export with
			// that name.
			pResource->GetExports()->Set(name, pState->GetArgument(1)->Clone());
			return true;
		}

		// The optional flag argument at index, keeping its default when absent.
		bool OptionalFlag(CNativeState* pState, int index, bool& value)
		{
			// For example, with one argument and index 1 the flag is absent and keeps its default;
			// with two arguments, argument 1 must be a boolean or the call fails.
			return pState->GetArgumentCount() <= static_cast<size_t>(index) || pState->CheckBoolean(index, value);
		}

		// The path (first argument) and the calling resource; null, the error set, without them.
		CResource* PathAndResource(CNativeState* pState, const char*& path)
		{
			path = pState->CheckString(0);
			// The path is checked first, so a bad path fails without looking for the caller.
			return path ? RequireResource(pState) : nullptr;
		}

		// A file that cannot be opened becomes a script null instead of an error, so scripts can
		// test the result.
		void ReturnStreamOrNull(CNativeState* pState, Stream* pStream)
		{
			if (pStream)
				pState->ReturnStream(pStream);
			else
				pState->m_RVal.AddNull();
		}

		bool OpenFile(CNativeState* pState, int, void*)
		{
			const char* path;
			// Without the second argument the file opens for reading.
			bool write = false;
			CResource* pResource = PathAndResource(pState, path);
			if (!pResource || !OptionalFlag(pState, 1, write))
				return false;
			ReturnStreamOrNull(pState, pResource->OpenFile(path, write));
			return true;
		}

		bool CreateFile(CNativeState* pState, int, void*)
		{
			const char* path;
			CResource* pResource = PathAndResource(pState, path);
			if (!pResource)
				return false;
			ReturnStreamOrNull(pState, pResource->CreateFile(path));
			return true;
		}

		bool FileExists(CNativeState* pState, int, void*)
		{
			const char* path;
			// Both kinds match by default; scripts narrow the test with the two optional flags.
			bool files = true, directories = true;
			CResource* pResource = PathAndResource(pState, path);
			if (!pResource || !OptionalFlag(pState, 1, files) || !OptionalFlag(pState, 2, directories))
				return false;
			pState->m_RVal.AddBoolean(pResource->FileExists(path, files, directories));
			return true;
		}

		bool LoadTextFile(CNativeState* pState, int, void*)
		{
			const char* path;
			CResource* pResource = PathAndResource(pState, path);
			if (!pResource)
				return false;
			Strong<Stream> pStream = pResource->OpenFile(path, false);
			// The reader is built before the null check, but Load only runs once the stream is
			// known to exist.
			CTextReader reader(pStream);
			if (pStream && reader.Load())
				pState->m_RVal.AddString(reader.GetText(), reader.GetTextLength());
			else
				pState->m_RVal.AddNull();
			return true;
		}

		// Always UTF-8 with its byte-order mark, so the text reads back the same.
		bool SaveTextFile(CNativeState* pState, int, void*)
		{
			size_t length = 0;
			const char* path;
			CResource* pResource = PathAndResource(pState, path);
			// The text argument is only read once a resource has been found.
			const char* text = pResource ? pState->CheckString(1, &length) : nullptr;
			if (!text)
				return false;
			Strong<Stream> pStream = pResource->CreateFile(path);
			if (!pStream)
			{
				pState->m_RVal.AddNull();
				return true;
			}
			static const uint8_t kByteOrderMark[] = {0xEF, 0xBB, 0xBF};
			bool written = pStream->Write(kByteOrderMark, sizeof(kByteOrderMark)) == sizeof(kByteOrderMark);
			// Empty text writes only the mark and still reports true.
			written = written && (length == 0 || pStream->Write(text, length) == length);
			pState->m_RVal.AddBoolean(written);
			return true;
		}

		bool FindResourceNative(CNativeState* pState, int, void* pUser)
		{
			const char* name = pState->CheckString(0);
			if (!name)
				return false;
			// An unknown name returns a null object, not an error.
			pState->m_RVal.AddObject(Manager(pUser)->FindResourceByName(name));
			return true;
		}

		bool GetResourcesNative(CNativeState* pState, int, void* pUser)
		{
			auto pArray = Strong<CArgumentArray>::Adopt(new CArgumentArray());
			for (const Strong<CResource>& pResource : Manager(pUser)->GetResources())
				pArray->AddObject(pResource);
			pState->m_RVal.Append(pArray);
			return true;
		}

		// Members of Resource: the user data is the class, so the object is checked against it.
		template<class Member>
		bool WithThis(CNativeState* pState, void* pUser, Member member)
		{
			CResource* pResource = nullptr;
			// GetThis fails when the object is not an instance of the class passed as user data.
			if (!pState->GetThis(static_cast<ReflectedClass*>(pUser), &pResource))
				return false;
			// The member may start or stop the resource, whose scripts may have it dropped.
			Strong<CResource> pKeepAlive(pResource);
			return member(*pResource);
		}

		bool GetName(CNativeState* pState, int, void* pUser)
		{
			return WithThis(pState, pUser, [pState](CResource& resource) {
				pState->m_RVal.AddString(resource.GetName().c_str(), resource.GetName().size());
				return true;
			});
		}

		// One template serves every const boolean getter; IsStarted and IsStarting are the ones
		// registered.
		template<bool (CResource::*Flag)() const>
		bool GetFlag(CNativeState* pState, int, void* pUser)
		{
			return WithThis(pState, pUser, [pState](CResource& resource) {
				pState->m_RVal.AddBoolean((resource.*Flag)());
				return true;
			});
		}

		bool GetExports(CNativeState* pState, int, void* pUser)
		{
			return WithThis(pState, pUser, [pState](CResource& resource) {
				// The resource's exports map itself is appended, wrapped in a strong reference.
				pState->m_RVal.Append(Strong<CArgument>(resource.GetExports()));
				return true;
			});
		}

		bool GetExport(CNativeState* pState, int, void* pUser)
		{
			return WithThis(pState, pUser, [pState](CResource& resource) {
				const char* name = pState->CheckString(0);
				if (!name)
					return false;
				// A missing export returns null rather than raising an error.
				CArgument* pValue = resource.GetExports()->Get(name);
				if (pValue)
					pState->m_RVal.Add(pValue);
				else
					pState->m_RVal.AddNull();
				return true;
			});
		}

		// start, stop and restart: what the resource's operation returned.
		template<bool (*Operation)(CResource&)>
		bool RunOperation(CNativeState* pState, int, void* pUser)
		{
			return WithThis(pState, pUser, [pState](CResource& resource) {
				pState->m_RVal.AddBoolean(Operation(resource));
				return true;
			});
		}

		bool StartResource(CResource& resource)
		{
			return resource.Start();
		}
		bool StopResource(CResource& resource)
		{
			// Passing false tells stop handlers that no restart follows.
			return resource.Stop(false);
		}
		bool RestartResource(CResource& resource)
		{
			return resource.Restart();
		}
	}

	void CResourceMgr::RegisterFunctions()
	{
		ReflectedNamespace& global = m_pScripting->GetGlobal();
		// thisResource has no setter, so scripts can only read it.
		global.AddProperty(this, "thisResource", ARGUMENT_OBJECT, GetThisResource, nullptr);
		global.RegisterFunction("exportFunction", "sc", ExportFunction, this);
		global.RegisterFunction("openFile", "s|b", OpenFile, this);
		global.RegisterFunction("createFile", "s", CreateFile, this);
		global.RegisterFunction("fileExists", "s|bb", FileExists, this);
		global.RegisterFunction("loadTextFile", "s", LoadTextFile, this);
		global.RegisterFunction("saveTextFile", "ss", SaveTextFile, this);
		global.RegisterFunction("findResourceByName", "s", FindResourceNative, this);
		global.RegisterFunction("getResources", "", GetResourcesNative, this);

		// The class is stored in m_pResourceClass, which every CResource constructor passes to
		// SetReflectedClass, so this must run before any resource is created.
		m_pResourceClass = global.NewClass("Resource");
		ReflectedClass* pClass = m_pResourceClass;
		pClass->AddProperty(pClass, "name", ARGUMENT_STRING, GetName, nullptr);
		pClass->AddProperty(pClass, "isStarted", ARGUMENT_BOOLEAN, GetFlag<&CResource::IsStarted>, nullptr);
		pClass->AddProperty(pClass, "isStarting", ARGUMENT_BOOLEAN, GetFlag<&CResource::IsStarting>, nullptr);
		pClass->AddProperty(pClass, "exports", ARGUMENT_MAP, GetExports, nullptr);
		// The class is also the user data, which WithThis uses to check the object's type.
		pClass->RegisterFunction("start", "t", RunOperation<StartResource>, pClass);
		pClass->RegisterFunction("stop", "t", RunOperation<StopResource>, pClass);
		pClass->RegisterFunction("restart", "t", RunOperation<RestartResource>, pClass);
		pClass->RegisterFunction("getExport", "ts", GetExport, pClass);
	}
}
