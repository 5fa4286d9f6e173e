#include "Scripting/Resource.h"

#include "Engine/Argument.h"
#include "Engine/Context.h"
#include "Engine/ElementChunk.h"
#include "Engine/ResourcePath.h"
#include "Engine/TARArchive.h"
#include "Scripting/CommandHandlers.h"
#include "Scripting/ResourceMgr.h"
#include "Scripting/Scripting.h"

namespace Vantor3D
{
	const uint32_t CResource::s_EngineIds[kEngineCount] = {kLuaEngineId, kSpiderMonkeyEngineId, kSquirrelEngineId};

	CResource::CResource(CResourceMgr* pManager, std::string name)
		: m_pManager(pManager), m_Name(std::move(name)), m_uiKey(CResourceMgr::GetResourceKey(m_Name.c_str()))
	{
		SetReflectedClass(pManager->GetResourceClass());
	}

	// The manager stops a started resource before it lets go of it; this only cleans up
	// what is left, without stop events.
	CResource::~CResource()
	{
		ClearScripts();
		m_pManager->GetEvents().RemoveHandlersWithSource(this, nullptr);
		RemoveEverythingCreated();
		DestroyEnvironments();
	}

	// Not while its start runs: a stop then would end the environments under the scripts
	// that are running in them.
	bool CResource::IsStarted() const
	{
		return !m_bStarting && m_rgEnvironments[0] && m_rgEnvironments[1];
	}

	CScriptEnvironment* CResource::GetEnvironment(uint32_t engineId) const
	{
		for (size_t i = 0; i < kEngineCount; ++i)
		{
			if (s_EngineIds[i] == engineId)
				return m_rgEnvironments[i].Get();
		}
		return nullptr;
	}

	uint64_t CResource::GetScriptRunTime() const
	{
		uint64_t ticks = 0;
		for (const Strong<CScriptEnvironment>& pEnvironment : m_rgEnvironments)
		{
			if (pEnvironment)
				ticks += pEnvironment->GetRunTime();
		}
		return ticks;
	}

	void CResource::SetPaths(std::string folderPath, std::string archivePath)
	{
		m_FolderPath = std::move(folderPath);
		m_ArchivePath = std::move(archivePath);
	}

	bool CResource::Start()
	{
		Context* pContext = GetContext();
		pContext->Log("START: Starting resource %s...", m_Name.c_str());
		if (m_bStarting)
		{
			pContext->LogWarn("START: Resource %s already starting!", m_Name.c_str());
			return false;
		}
		if (IsStarted())
		{
			pContext->LogWarn("START: Resource %s already running!", m_Name.c_str());
			return false;
		}
		// A script of this start may have the manager drop the resource (a refresh).
		Strong<CResource> pKeepAlive(this);
		m_bStarting = true;
		if (!StartDependencies())
		{
			pContext->LogError("START: Failed to start dependant resources for %s!", m_Name.c_str());
			m_bStarting = false;
			return false;
		}
		CreateEnvironments();
		if (!LoadFileSystem() || !RunServerScripts())
			return FailStart();
		// The resource's own scripts have run, so their handlers see this start too.
		CArgumentArray arguments;
		arguments.AddObject(this);
		bool prevented = false;
		m_pManager->GetResourceStartEvent()->Trigger(arguments, prevented);
		if (prevented)
			return FailStart();
		pContext->Log("START: Resource %s started.", m_Name.c_str());
		m_bStarting = false;
		return true;
	}

	// A dependency that is starting counts as satisfied: that is what ends a cycle.
	bool CResource::StartDependencies()
	{
		for (const std::string& name : m_Dependencies)
		{
			CResource* pDependency = m_pManager->FindResourceByName(name.c_str());
			if (!pDependency)
				return false;
			if (!pDependency->IsStarting() && !pDependency->IsStarted() && !pDependency->Start())
				return false;
		}
		return true;
	}

	void CResource::CreateEnvironments()
	{
		CScripting* pScripting = m_pManager->GetScripting();
		for (size_t i = 0; i < kEngineCount; ++i)
		{
			CScriptingVM* pVM = pScripting->GetVM(s_EngineIds[i]);
			if (!pVM)
				continue;
			m_rgEnvironments[i] = pVM->CreateEnvironment(m_Name.c_str());
			if (m_rgEnvironments[i])
				m_rgEnvironments[i]->SetOwner(this);
		}
	}

	bool CResource::RunServerScripts()
	{
		// A copy: a script may have the meta file read again (a refresh) while the list runs.
		std::vector<CScript> scripts = m_ServerScripts;
		for (const CScript& script : scripts)
		{
			if (!RunServerScript(script))
				return false;
		}
		return true;
	}

	bool CResource::RunServerScript(const CScript& script)
	{
		auto pStream = Strong<Stream>::Adopt(new CMemoryStream(script.m_Data.data(), script.m_Data.size()));
		CScriptEnvironment* pEnvironment = nullptr;
		switch (script.m_eKind)
		{
			case SCRIPT_LUA: pEnvironment = GetEnvironment(kLuaEngineId); break;
			case SCRIPT_SQUIRREL: pEnvironment = GetEnvironment(kSquirrelEngineId); break;
			case SCRIPT_JAVASCRIPT: pEnvironment = GetEnvironment(kSpiderMonkeyEngineId); break;
			case SCRIPT_MAP:
			{
				std::unique_ptr<CElementChunk> pMap = CElementChunk::Load(pStream);
				return pMap && m_pManager->LoadMap(pMap.get(), this);
			}
			default:
				GetContext()->LogError("Script %s of resource %s is in a language the server does not have",
					script.m_Path.c_str(), m_Name.c_str());
				return false;
		}
		if (!pEnvironment)
		{
			GetContext()->LogError("No script engine runs %s of resource %s", script.m_Path.c_str(), m_Name.c_str());
			return false;
		}
		return pEnvironment->DoFile(pStream, script.m_Path.c_str());
	}

	bool CResource::FailStart()
	{
		GetContext()->LogError("START: Resource %s failed to load!", m_Name.c_str());
		m_bStarting = false;
		Stop(false);
		// A resource with only some environments is not started, so Stop left them.
		RemoveEverythingCreated();
		DestroyEnvironments();
		return false;
	}

	bool CResource::Stop(bool restarting)
	{
		Context* pContext = GetContext();
		pContext->Log("STOP: Stopping resource %s...", m_Name.c_str());
		// A handler of this stop (a stop event, an element going with the resource) may ask for
		// a stop or restart of it again: nested, each would stop it under the other, and a
		// resource that restarts itself there would never end its stop.
		if (m_bStopping)
		{
			pContext->LogWarn("STOP: Resource %s already stopping!", m_Name.c_str());
			return false;
		}
		if (!IsStarted())
		{
			pContext->LogWarn("STOP: Resource %s already stopped!", m_Name.c_str());
			return false;
		}
		Strong<CResource> pKeepAlive(this);
		m_bStopping = true;
		CArgumentArray arguments;
		arguments.AddObject(this);
		arguments.AddBoolean(restarting);
		bool prevented = false;
		m_pManager->GetResourceStopEvent()->Trigger(arguments, prevented);
		if (prevented)
		{
			pContext->LogError("STOP: Resource %s failed to stop!", m_Name.c_str());
			m_bStopping = false;
			return false;
		}
		RemoveEverythingCreated();
		DestroyEnvironments();
		DropArchive();
		m_bStopping = false;
		pContext->Log("STOP: Resource %s stopped.", m_Name.c_str());
		return true;
	}

	bool CResource::Restart()
	{
		GetContext()->Log("RESTART: Restarting resource %s...", m_Name.c_str());
		if (!IsStarted() || !Stop(true))
			return false;
		return Start();
	}

	// Handlers, timers and key binds go before the environments, so no script function
	// outlives them.
	void CResource::RemoveEverythingCreated()
	{
		m_pManager->RemoveThingsAssociatedWithResource(this);
		m_pManager->GetEvents().RemoveHandlers(this);
		m_pManager->GetCommands()->RemoveHandlers(this);
		m_pManager->GetTimers().RemoveTimers(this);
		m_pManager->GetKeyBinds().RemoveHandlers(this);
	}

	void CResource::DestroyEnvironments()
	{
		for (Strong<CScriptEnvironment>& pEnvironment : m_rgEnvironments)
		{
			if (pEnvironment)
			{
				pEnvironment->Destroy();
				pEnvironment = nullptr;
			}
		}
	}

	bool CResource::LoadFileSystem()
	{
		CFileSystem* pFileSystem = GetContext()->GetFileSystem();
		if (!pFileSystem)
			return false;
		if (m_ArchivePath.empty() || m_pArchive)
			return true;
		Strong<Stream> pStream = pFileSystem->Open(m_ArchivePath.c_str(), false);
		if (!pStream)
			return false;
		auto pArchive = std::make_unique<CTARArchive>();
		if (!pArchive->Read(pStream))
			return false;
		m_pArchive = std::move(pArchive);
		return true;
	}

	void CResource::DropArchive()
	{
		m_pArchive.reset();
	}

	bool CResource::GetFiles(tResourceFiles& files)
	{
		if (!LoadFileSystem())
			return false;
		files.pFileSystem = GetContext()->GetFileSystem();
		files.folderPath = m_FolderPath;
		files.pArchive = m_pArchive.get();
		return true;
	}

	Strong<Stream> CResource::OpenFile(const char* path, bool write)
	{
		tResourceFiles files;
		if (!GetFiles(files))
			return nullptr;
		return OpenResourceFile(files, path, write);
	}

	Strong<Stream> CResource::CreateFile(const char* path)
	{
		tResourceFiles files;
		if (!GetFiles(files))
			return nullptr;
		return CreateResourceFile(files, path);
	}

	bool CResource::FileExists(const char* path, bool fileWanted, bool directoryWanted)
	{
		tResourceFiles files;
		if (!GetFiles(files))
			return false;
		return ResourceFileExists(files, path, fileWanted, directoryWanted);
	}
}
