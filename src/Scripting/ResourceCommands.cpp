/*
 * Registers the console commands that start, stop, restart and stop all resources, and the one
 * that rescans them, each handler holding a reference to the resource manager. The three commands
 * that name one resource share a base whose Execute checks the parameter, finds the resource,
 * keeps it alive and then calls the subclass's Run. After Run it always asks the scripting to
 * collect garbage. Start and stop refresh the manager's resource state only when they succeed,
 * while restart refreshes it whatever happens. The stop-all command counts the stops that
 * succeeded, and refresh hands the whole job to the manager's verbose rescan.
 */
#include "Scripting/ResourceCommands.h"

#include <memory>

#include "Scripting/CommandHandlers.h"
#include "Scripting/ResourceMgr.h"
#include "Scripting/Scripting.h"

namespace Vantor3D
{
	namespace
	{
		// The commands that name one resource share how they find it.
		class CResourceCommandHandler : public CCommandHandler
		{
		public:
			// The reference is held, not owned, so the manager must outlive every registered
			// handler.
			explicit CResourceCommandHandler(CResourceMgr& manager) : m_Manager(manager) {}

			void Execute(const char*, const char* parameters, CNetMachine*) override
			{
				CCommandHandlers* pCommands = GetOwner();
				// The whole parameter text is the name, unsplit: a null or empty text is the only
				// case refused before the lookup.
				if (!parameters || !parameters[0])
				{
					pCommands->LogFormatted(LOGTYPE_ERROR, "No resource specified!");
					return;
				}
				CResource* pResource = m_Manager.FindResourceByName(parameters);
				if (!pResource)
				{
					pCommands->LogFormatted(LOGTYPE_ERROR, "Unable to find the resource %s!", parameters);
					return;
				}
				// The resource's own scripts may have the manager drop it meanwhile.
				Strong<CResource> pKeepAlive(pResource);
				Run(*pResource);
				// Garbage is collected after every Run, whether the operation succeeded or not.
				m_Manager.GetScripting()->CollectGarbage();
			}

		protected:
			// Subclasses perform the operation and log its outcome; Execute's strong reference
			// keeps the resource valid for the whole call.
			virtual void Run(CResource& resource) = 0;

			CResourceMgr& m_Manager;
		};

		class CStartResourceCommandHandler : public CResourceCommandHandler
		{
		public:
			using CResourceCommandHandler::CResourceCommandHandler;

		protected:
			void Run(CResource& resource) override
			{
				// The && short-circuits: a resource that is already started counts as a failure
				// and Start is never called. A resource that is still starting reaches Start,
				// which refuses it.
				bool started = !resource.IsStarted() && resource.Start();
				if (started)
					m_Manager.RefreshResourceState(&resource);
				GetOwner()->LogFormatted(started ? LOGTYPE_INFO : LOGTYPE_ERROR,
					started ? "Started resource %s" : "Failed to start resource %s", resource.GetName().c_str());
			}
		};

		class CStopResourceCommandHandler : public CResourceCommandHandler
		{
		public:
			using CResourceCommandHandler::CResourceCommandHandler;

		protected:
			void Run(CResource& resource) override
			{
				// Stop is only tried on a started resource, so "stop" on a stopped or starting one
				// logs a failure without calling Stop.
				bool stopped = resource.IsStarted() && resource.Stop(false);
				if (stopped)
					m_Manager.RefreshResourceState(&resource);
				GetOwner()->LogFormatted(stopped ? LOGTYPE_INFO : LOGTYPE_ERROR,
					stopped ? "Stopped resource %s" : "Failed to stop resource %s", resource.GetName().c_str());
			}
		};

		class CRestartResourceCommandHandler : public CResourceCommandHandler
		{
		public:
			using CResourceCommandHandler::CResourceCommandHandler;

		protected:
			// Clients hear the state whatever happened: a failed restart leaves it stopped.
			void Run(CResource& resource) override
			{
				// A stopped resource is refused here, before any state refresh, because nothing
				// about it has changed.
				if (!resource.IsStarted())
				{
					GetOwner()->LogFormatted(LOGTYPE_ERROR, "Failed to restart resource %s", resource.GetName().c_str());
					return;
				}
				bool restarted = resource.Restart();
				m_Manager.RefreshResourceState(&resource);
				GetOwner()->LogFormatted(restarted ? LOGTYPE_INFO : LOGTYPE_ERROR,
					restarted ? "Restarted resource %s" : "Failed to restart resource %s", resource.GetName().c_str());
			}
		};

		// Clients are not told: the command is for taking the whole server down.
		class CStopAllResourcesCommandHandler : public CCommandHandler
		{
		public:
			explicit CStopAllResourcesCommandHandler(CResourceMgr& manager) : m_Manager(manager) {}

			void Execute(const char*, const char*, CNetMachine*) override
			{
				int stopped = 0;
				// GetResources returns a snapshot of strong pointers, so stop handlers that remove
				// resources from the manager cannot invalidate this loop.
				for (const Strong<CResource>& pResource : m_Manager.GetResources())
				{
					// Resources that are stopped or still starting are skipped and not counted.
					if (pResource->IsStarted() && pResource->Stop(false))
						++stopped;
				}
				m_Manager.GetScripting()->CollectGarbage();
				GetOwner()->LogFormatted(LOGTYPE_INFO, "Stopped %d resources", stopped);
			}

		private:
			CResourceMgr& m_Manager;
		};

		class CRefreshResourcesCommandHandler : public CCommandHandler
		{
		public:
			explicit CRefreshResourcesCommandHandler(CResourceMgr& manager) : m_Manager(manager) {}

			// Passing true makes the rescan log each new resource it finds and each one it
			// removes.
			void Execute(const char*, const char*, CNetMachine*) override { m_Manager.RefreshResources(true); }

		private:
			CResourceMgr& m_Manager;
		};
	}

	// Command names map one to one onto the handlers; each handler gets the same manager
	// reference.
	void RegisterResourceCommands(CCommandHandlers& commands, CResourceMgr& manager)
	{
		commands.AddCommandHandler(std::make_unique<CStartResourceCommandHandler>(manager), "start");
		commands.AddCommandHandler(std::make_unique<CStopResourceCommandHandler>(manager), "stop");
		commands.AddCommandHandler(std::make_unique<CStopAllResourcesCommandHandler>(manager), "stopall");
		commands.AddCommandHandler(std::make_unique<CRestartResourceCommandHandler>(manager), "restart");
		commands.AddCommandHandler(std::make_unique<CRefreshResourcesCommandHandler>(manager), "refresh");
	}
}
