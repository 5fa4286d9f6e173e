/*
 * Checks that a joining client's copies of configured game files match the server's. At
 * configuration time each listed source file is read through the virtual file system, and its MD5
 * digest is stored with its game path. The request sends the game paths in list order, and the
 * reply must carry the same count followed by one digest per file in that same order. Admits is
 * the gate each client message passes: until the reply has matched, only the reply goes through,
 * and the first mismatch or unreadable reply disconnects the peer. The file list is the game
 * settings' own vector, held by reference, so filling it here fills theirs.
 */
#include "Anticheat.h"

#include <string>

#include "ClientSessions.h"
#include "OrdexClient.h"
#include "ServerConfiguration.h"
#include "Engine/BinaryStream.h"
#include "Engine/Context.h"
#include "Engine/FileSystem.h"
#include "Engine/RecordStream.h"
#include "Network/DisconnectReason.h"
#include "Network/MessageIds.h"
#include "Network/NetSystem.h"
#include "Network/Packet.h"

namespace Vantor3D
{
	namespace
	{
		// The MD5 digest of a file of the virtual file system; false when it cannot be read.
		bool DigestFile(const char* path, CMD5Hash::Digest& digest)
		{
			// Without a context or a file system the stream stays null, and the file counts as
			// unreadable.
			CFileSystem* pFileSystem = GetContext() ? GetContext()->GetFileSystem() : nullptr;
			Strong<Stream> pStream = pFileSystem ? pFileSystem->Open(path, false) : nullptr;
			if (!pStream)
				return false;
			CMD5Hash hash;
			return hash.AddStream(pStream) && hash.Finish(digest);
		}
	}

	// Bad entries are skipped, not fatal: a missing path or src logs an error, and a blank src or
	// an unreadable source logs a warning. The list is never cleared here, so a second call
	// appends to the earlier entries.
	void CAnticheat::ParseConfiguration(const CServerConfiguration& configuration)
	{
		Context* pContext = GetContext();
		if (!pContext)
			return;
		for (const CConfigurationEntry& file : configuration.GetListEntries("anticheat", "file"))
		{
			const char* gamePath = file.GetAttribute("path");
			const char* source = file.GetAttribute("src");
			if (!gamePath)
			{
				pContext->LogError("Anticheat file in config without path attribute!");
				continue;
			}
			if (!source)
			{
				pContext->LogError("Anticheat file %s in config without src attribute!", gamePath);
				continue;
			}
			if (source[0] == '\0')
			{
				pContext->LogWarn("An anticheat file path is blank.");
				continue;
			}
			pContext->Log("Adding anticheat file %s. Game path: %s", source, gamePath);
			// The digest starts value-initialised and is filled by DigestFile; the entry is kept
			// only when that succeeds.
			tAnticheatFile entry{gamePath, source, {}};
			if (!DigestFile(source, entry.m_Digest))
			{
				pContext->LogWarn("Failed to read anticheat file %s.", source);
				continue;
			}
			m_Files.push_back(std::move(entry));
		}
	}

	void CAnticheat::SendRequest(CNetMachine* pClient)
	{
		Packet packet(SERVER_ANTICHEAT_REQUEST);
		CBinaryWriter writer(&packet);
		// The count comes first, then the paths in list order; HandleReply reads the digests back
		// in this same order.
		writer.WriteUInt32(static_cast<uint32_t>(m_Files.size()));
		for (const tAnticheatFile& file : m_Files)
			writer.WriteString(file.m_GamePath);
		pClient->SendPacket(&packet);
	}

	bool CAnticheat::Admits(COrdexClient* pClient, void* peer, uint32_t id, Stream* pStream)
	{
		// The message is rejected when whether it is the reply equals whether the client has
		// passed. A non-reply before passing and a reply after passing both give false. A
		// non-reply after passing is let through unchecked, and a reply before passing goes to
		// HandleReply.
		bool answer = id == CLIENT_ANTICHEAT_REPLY;
		if (answer == pClient->HasPassedAnticheat())
			return false;
		return !answer || HandleReply(pClient, peer, pStream);
	}

	bool CAnticheat::HandleReply(COrdexClient* pClient, void* peer, Stream* pStream)
	{
		CIPAddress address;
		std::string text;
		// A peer whose address cannot be formatted is disconnected as refused rather than as
		// failing the check.
		if (!m_Sessions.FormatAddress(peer, address, text))
		{
			m_Sessions.DisconnectPeer(peer, DISCONNECT_REFUSED);
			return false;
		}
		CRecordReader reader(pStream);
		uint32_t count;
		// With three configured files the reply must start with 3; a reply of 2, or a stream too
		// short for the count, fails here before any digest is read.
		if (!reader.UInt32(count) || count != m_Files.size())
		{
			GetContext()->LogWarn("CONNECT: %s revoked connection [CRC CHECK FAILED]", text.c_str());
			m_Sessions.DisconnectPeer(peer, DISCONNECT_ANTICHEAT);
			return false;
		}
		for (const tAnticheatFile& file : m_Files)
		{
			CMD5Hash::Digest digest;
			// Each digest is read as raw bytes of the digest's fixed size and compared whole; a
			// short stream and a mismatch both end the check at the first failing file, and its
			// game path is logged.
			if (!reader.Bytes(digest.data(), digest.size()) || digest != file.m_Digest)
			{
				GetContext()->LogWarn("CONNECT: %s revoked connection [CRC CHECK FAILED - %s]", text.c_str(),
					file.m_GamePath.c_str());
				m_Sessions.DisconnectPeer(peer, DISCONNECT_ANTICHEAT);
				return false;
			}
		}
		// The client is marked only after every digest matched, which makes Admits reject any
		// later reply.
		pClient->SetAnticheatPassed();
		return true;
	}
}
