/*
 * Decodes the server's element messages as a bot receives them. A table of field layouts reads the
 * fixed-shape messages, while the create, sync and delete messages carry counted lists of entries.
 * CBotWorld builds server element objects from entry records through a manager with no clients or
 * transport. It keeps created elements by id together with their syncer index, updates them from
 * sync entries and drops deleted ones. Describe turns a message into one line of log text, and
 * GetSyncEntries with SendElementSync writes the elements a given syncer holds back out as a
 * client sync message.
 */
#include "BotElements.h"

#include <initializer_list>

#include "BotClient.h"
#include "BotText.h"
#include "Engine/Argument.h"
#include "Engine/Context.h"
#include "Engine/RecordStream.h"
#include "Multiplayer/NetObjectMgr.h"
#include "Network/MessageIds.h"
#include "Network/Packet.h"
#include "Server/Elements/Blip.h"
#include "Server/Elements/ElementFactory.h"
#include "Server/Elements/ElementWorld.h"
#include "Server/Elements/Marker.h"
#include "Server/Elements/Pickup.h"
#include "Server/Elements/Player.h"
#include "Server/Elements/Train.h"

namespace Vantor3D
{
	namespace
	{
		// The identifier that heads every entry: int32 type, int32 id.
		constexpr uint16_t kIdentifierSize = 8;

		// Tells ReadField how to read one field; every kind except FIELD_ONE becomes a kept field
		// of the decoded message.
		enum eFieldKind
		{
			FIELD_ONE, // uint16 count that must be 1 (unnamed)
			FIELD_INT32,
			FIELD_UINT8,
			FIELD_UINT32,
			FIELD_FLOAT,
			FIELD_STRING,
			FIELD_VECTOR,
			FIELD_VALUE,   // uint8 type code and an argument value of that type
			FIELD_COLOURS, // uint8 RGB flag, then four uint32 RGB colours or four uint8 palette colours
		};

		// m_Name is the key that Find and Get look up; FIELD_ONE entries use an empty name because
		// they are never kept.
		struct tFieldLayout
		{
			eFieldKind m_eKind;
			const char* m_Name;
		};

		// Several layouts may share one id; DecodeElementMessage tries them in table order.
		struct tMessageLayout
		{
			uint32_t m_uiId;
			std::initializer_list<tFieldLayout> m_Fields;
		};

		// Only ids listed here can be decoded by DecodeElementMessage; any other id fails, and
		// Describe then returns an empty string. For example, a camera fade payload of 5 bytes
		// matches the first form; a 9-byte one leaves bytes over, fails it, and is read by the
		// second form.
		const tMessageLayout kLayouts[] = {
			{SERVER_SYNCER_CHANGED, {{FIELD_ONE, ""}, {FIELD_INT32, "element"}, {FIELD_INT32, "syncer"}}},
			{SERVER_PARENT_CHANGED, {{FIELD_ONE, ""}, {FIELD_INT32, "element"}, {FIELD_INT32, "parent"}}},
			{SERVER_ELEMENT_NAME_CHANGED, {{FIELD_ONE, ""}, {FIELD_INT32, "element"}, {FIELD_STRING, "name"}}},
			{SERVER_ELEMENT_DATA,
				{{FIELD_ONE, ""}, {FIELD_INT32, "element"}, {FIELD_ONE, ""}, {FIELD_STRING, "key"},
					{FIELD_VALUE, "value"}}},
			{SERVER_ELEMENT_DATA_CLEARED, {{FIELD_ONE, ""}, {FIELD_INT32, "element"}}},
			{SERVER_CLIENT_PLAYER_CHANGED, {{FIELD_ONE, ""}, {FIELD_INT32, "client"}, {FIELD_INT32, "player"}}},
			{SERVER_ELEMENT_DIMENSION_CHANGED, {{FIELD_ONE, ""}, {FIELD_INT32, "element"}, {FIELD_INT32, "dimension"}}},
			{SERVER_PED_VEHICLE_STATE,
				{{FIELD_INT32, "ped"}, {FIELD_INT32, "vehicle"}, {FIELD_UINT8, "seat"}, {FIELD_UINT8, "state"}}},
			{SERVER_MODEL_CHANGED, {{FIELD_INT32, "element"}, {FIELD_INT32, "model"}}},
			{SERVER_VEHICLE_COLOURS, {{FIELD_INT32, "element"}, {FIELD_COLOURS, "colours"}}},
			{SERVER_VEHICLE_FIXED, {{FIELD_INT32, "element"}}},
			{SERVER_VEHICLE_LOCKED, {{FIELD_INT32, "element"}, {FIELD_UINT8, "locked"}}},
			{SERVER_VEHICLE_ENGINE, {{FIELD_INT32, "element"}, {FIELD_UINT8, "engine"}}},
			{SERVER_WEAPON_GIVEN,
				{{FIELD_INT32, "ped"}, {FIELD_INT32, "weapon"}, {FIELD_INT32, "ammunition"}, {FIELD_UINT8, "current"}}},
			{SERVER_INTERIOR_CHANGED, {{FIELD_INT32, "element"}, {FIELD_UINT8, "interior"}}},
			{SERVER_PLAYER_POSITION, {{FIELD_INT32, "element"}, {FIELD_VECTOR, "position"}}},
			// Messages whose tail depends on an earlier field have one layout per form; the
			// one that reads the payload whole is taken.
			{SERVER_PED_ENTER_EXIT_VEHICLE, {{FIELD_INT32, "ped"}, {FIELD_UINT8, "request"}}},
			{SERVER_PED_ENTER_EXIT_VEHICLE, {{FIELD_INT32, "ped"}, {FIELD_UINT8, "request"}, {FIELD_INT32, "vehicle"}}},
			{SERVER_CAMERA_FADE, {{FIELD_UINT8, "flags"}, {FIELD_FLOAT, "duration"}}},
			{SERVER_CAMERA_FADE, {{FIELD_UINT8, "flags"}, {FIELD_FLOAT, "duration"}, {FIELD_UINT32, "colour"}}},
			{SERVER_VEHICLE_SECOND_FLAG, {{FIELD_INT32, "element"}, {FIELD_UINT8, "flag"}}},
			{SERVER_PED_FALL, {{FIELD_INT32, "ped"}, {FIELD_INT32, "a"}, {FIELD_INT32, "b"}, {FIELD_UINT8, "c"}}},
			{SERVER_PED_JUMP, {{FIELD_INT32, "ped"}}},
			{SERVER_PED_CROUCH, {{FIELD_INT32, "ped"}}},
			{SERVER_PED_UNCROUCH, {{FIELD_INT32, "ped"}}},
			{SERVER_PED_REPORT_128, {{FIELD_INT32, "ped"}, {FIELD_UINT8, "a"}, {FIELD_INT32, "b"}, {FIELD_INT32, "c"}}},
			{SERVER_PED_REPORT_144, {{FIELD_INT32, "ped"}, {FIELD_UINT8, "a"}}},
			{SERVER_PED_REPORT_145, {{FIELD_INT32, "ped"}, {FIELD_UINT8, "a"}}},
			{SERVER_PED_REPORT_146,
				{{FIELD_INT32, "ped"}, {FIELD_UINT8, "a"}, {FIELD_UINT8, "b"}, {FIELD_UINT8, "c"}, {FIELD_UINT8, "d"}}},
			{SERVER_PED_REPORT_147, {{FIELD_UINT8, "kind"}, {FIELD_INT32, "ped"}, {FIELD_FLOAT, "factor"}}},
			{SERVER_PED_REPORT_147,
				{{FIELD_UINT8, "kind"}, {FIELD_INT32, "ped"}, {FIELD_VECTOR, "first"}, {FIELD_VECTOR, "second"},
					{FIELD_FLOAT, "factor"}}},
			{SERVER_PED_REPORT_148, {{FIELD_INT32, "ped"}}},
			{SERVER_CAMERA_INTERIOR, {{FIELD_UINT8, "interior"}}},
			{SERVER_TRAINERS, {{FIELD_UINT8, "trainers"}}},
		};

		// The type code is stored as the number. Code 0 means the value was removed and nothing
		// follows it. Otherwise the value is read according to its type, and only the type name is
		// kept as text.
		bool ReadValue(CRecordReader& reader, tElementField& field)
		{
			uint8_t type;
			if (!reader.UInt8(type))
				return false;
			field.m_dValue = type;
			if (type == 0)
			{
				field.m_Text = "removed";
				return true;
			}
			Strong<CArgument> pValue;
			if (!reader.Value(type, pValue))
				return false;
			field.m_Text = pValue->GetTypeName();
			return true;
		}

		// The flag sets the width of all four colours: nonzero reads four uint32 values shown as
		// eight hex digits, zero reads four uint8 palette indexes. For example, flag 0 followed by
		// bytes 1 2 3 4 gives the text "palette 1 2 3 4".
		bool ReadColours(CRecordReader& reader, tElementField& field)
		{
			uint8_t rgb;
			if (!reader.UInt8(rgb))
				return false;
			field.m_dValue = rgb;
			field.m_Text = rgb ? "rgb" : "palette";
			for (int i = 0; i < 4; ++i)
			{
				uint32_t colour = 0;
				uint8_t index = 0;
				if (rgb ? !reader.UInt32(colour) : !reader.UInt8(index))
					return false;
				// The conditional has type uint32_t in both branches, which fits both %X and %u.
				AppendFormat(field.m_Text, rgb ? " 0x%08X" : " %u", rgb ? colour : index);
			}
			return true;
		}

		// Parameterised on the reader's member function so that every numeric kind shares one
		// path. The value is widened into m_dValue and m_Text is left untouched, so DescribeFields
		// prints it as a number.
		template<class Number, bool (CRecordReader::*Read)(Number&)>
		bool ReadNumber(CRecordReader& reader, tElementField& field)
		{
			Number value;
			if (!(reader.*Read)(value))
				return false;
			field.m_dValue = value;
			return true;
		}

		bool ReadField(CRecordReader& reader, eFieldKind kind, tElementField& field)
		{
			switch (kind)
			{
				case FIELD_ONE:
				{
					uint16_t count;
					// The count is discarded; Check turns any count other than 1 into a failed
					// read.
					return reader.UInt16(count) && reader.Check(count == 1);
				}
				case FIELD_INT32: return ReadNumber<int32_t, &CRecordReader::Int32>(reader, field);
				case FIELD_UINT8: return ReadNumber<uint8_t, &CRecordReader::UInt8>(reader, field);
				case FIELD_UINT32: return ReadNumber<uint32_t, &CRecordReader::UInt32>(reader, field);
				case FIELD_FLOAT: return ReadNumber<float, &CRecordReader::Float>(reader, field);
				case FIELD_STRING: return reader.String(field.m_Text);
				case FIELD_VECTOR:
				{
					CVector3D position;
					if (!reader.Vector(position))
						return false;
					AppendFormat(field.m_Text, "(%g, %g, %g)", position.x, position.y, position.z);
					return true;
				}
				case FIELD_VALUE: return ReadValue(reader, field);
				case FIELD_COLOURS: return ReadColours(reader, field);
			}
			// Reached only for a kind value outside the enumeration.
			return false;
		}

		// The syncer index heads an 11 entry's create record; the element read from it cannot
		// resolve the index without a client table.
		int32_t ReadCreateSyncer(const tElementEntry& entry)
		{
			// Reads only the first int32 of the record; gives -1 when the record is shorter than
			// four bytes.
			CMemoryStream stream(entry.m_Record.data(), entry.m_Record.size());
			CRecordReader reader(&stream);
			int32_t syncer = -1;
			return reader.Int32(syncer) ? syncer : -1;
		}

		void AppendVector(std::string& text, const char* name, const CVector3D& v)
		{
			AppendFormat(text, " %s (%g, %g, %g)", name, v.x, v.y, v.z);
		}

		void DescribePed(std::string& text, CServerPed& ped)
		{
			AppendFormat(text, " health %g armour %g heading %g vehicle %d seat %u state %u weapon %d", ped.GetHealth(),
				ped.GetArmour(), ped.GetHeading(), ped.GetVehicleId(), ped.GetSeat(), ped.GetVehicleEnteringState(),
				ped.GetWeapon());
		}

		void DescribeVehicle(std::string& text, CServerVehicle& vehicle)
		{
			AppendFormat(text, " health %g locked %u engine %d", vehicle.GetHealth(), vehicle.GetLockedStatus(),
				vehicle.GetEngine() ? 1 : 0);
			// Shows only the colour set the vehicle holds, RGB or palette.
			if (vehicle.HasRGBColours())
				AppendFormat(text, " rgb 0x%08X 0x%08X 0x%08X 0x%08X", vehicle.GetRGBColours()[0],
					vehicle.GetRGBColours()[1], vehicle.GetRGBColours()[2], vehicle.GetRGBColours()[3]);
			else
				AppendFormat(text, " colours %u %u %u %u", vehicle.GetColours()[0], vehicle.GetColours()[1],
					vehicle.GetColours()[2], vehicle.GetColours()[3]);
			// Trains add their track state after the common vehicle fields.
			if (auto* pTrain = dynamic_cast<CServerTrain*>(&vehicle))
				AppendFormat(text, " track %u derailed %d position %g speed %g", pTrain->GetTrack(),
					pTrain->IsDerailed() ? 1 : 0, pTrain->GetTrackPosition(), pTrain->GetSpeed());
		}

		// The kind's own fields as far as its records carry them.
		void DescribeKind(std::string& text, CNetObject& element)
		{
			// Each check stands alone, so an element that is several kinds at once, such as a ped
			// that is also an entity, gets every matching section in this order.
			CVector3D position;
			if (element.GetPosition(position))
				AppendVector(text, "position", position);
			if (auto* pEntity = dynamic_cast<CServerEntity*>(&element))
				AppendFormat(text, " model %d interior %u", pEntity->GetModelIndex(), pEntity->GetInterior());
			if (auto* pPed = dynamic_cast<CServerPed*>(&element))
				DescribePed(text, *pPed);
			if (auto* pVehicle = dynamic_cast<CServerVehicle*>(&element))
				DescribeVehicle(text, *pVehicle);
			if (auto* pBlip = dynamic_cast<CServerBlip*>(&element))
				AppendFormat(text, " flags %u size %u value 0x%08X", pBlip->GetBlipFlags(), pBlip->GetSize(),
					pBlip->GetValue());
			if (auto* pMarker = dynamic_cast<CServerMarker*>(&element))
				AppendFormat(text, " radius %g", pMarker->GetRadius());
			if (auto* pPickup = dynamic_cast<CServerPickup*>(&element))
				AppendFormat(text, " model %d type %u", pPickup->GetModel(), pPickup->GetPickupType());
		}

		// Returns an empty string when the entry list does not decode. Each element is built fresh
		// and then discarded, so a sync entry describes only what its own record carries. An entry
		// that does not read back into an element is shown with its unread byte count, and the
		// entries after it are still described. An example is "2 synced: [type 1 id 5 ...] [type 3
		// id 9 12 bytes unread]".
		std::string DescribeEntries(CBotWorld& world, const tPayload& payload, bool create)
		{
			std::vector<tElementEntry> entries;
			if (!DecodeElementEntries(payload, entries))
				return std::string();
			std::string text = std::to_string(entries.size()) + (create ? " created:" : " synced:");
			for (const tElementEntry& entry : entries)
			{
				AppendFormat(text, " [type %d id %d", entry.m_iType, entry.m_iId);
				Strong<CNetObject> pElement = world.ReadEntry(entry, create);
				// Null covers both an unknown type and a record that does not read exactly.
				if (!pElement)
					AppendFormat(text, " %zu bytes unread]", entry.m_Record.size());
				else
				{
					if (create)
						AppendFormat(text, " syncer %d parent %d dimension %d name '%s' data %zu", ReadCreateSyncer(entry),
							pElement->GetPendingParentId(), pElement->GetDimension(),
							PrintableText(pElement->GetName() ? pElement->GetName() : "").c_str(),
							pElement->GetDataMap().GetCount());
					DescribeKind(text, *pElement);
					text += "]";
				}
			}
			return text;
		}

		// For example, ids 4 and 7 give "2 deleted: 4 7"; a payload that does not decode gives an
		// empty string.
		std::string DescribeDeleted(const tPayload& payload)
		{
			std::vector<int32_t> ids;
			if (!DecodeDeletedElements(payload, ids))
				return std::string();
			std::string text = std::to_string(ids.size()) + " deleted:";
			for (int32_t id : ids)
				AppendFormat(text, " %d", id);
			return text;
		}

		// Joins the fields with spaces. Fields with text are quoted through PrintableText; the
		// rest are printed as the name and a %g number, for example "element 12 name 'car'".
		std::string DescribeFields(const tElementMessage& message)
		{
			std::string text;
			for (const tElementField& field : message.m_Fields)
			{
				if (!text.empty())
					text += ' ';
				if (field.m_Text.empty())
					AppendFormat(text, "%s %g", field.m_Name.c_str(), field.m_dValue);
				else
					AppendFormat(text, "%s '%s'", field.m_Name.c_str(), PrintableText(field.m_Text).c_str());
			}
			return text;
		}
	}

	// Linear search that returns the first field with that name, or null.
	const tElementField* tElementMessage::Find(const char* name) const
	{
		for (const tElementField& field : m_Fields)
		{
			if (field.m_Name == name)
				return &field;
		}
		return nullptr;
	}

	// Falls back when the last decode did not produce the named field.
	double tElementMessage::Get(const char* name, double fallback) const
	{
		const tElementField* pField = Find(name);
		return pField ? pField->m_dValue : fallback;
	}

	namespace
	{
		// Clears the fields first, so a form tried earlier leaves nothing behind. It succeeds only
		// when every field reads and no byte is left over, which is what tells apart the forms of
		// one id. After a failure the message may hold the fields read before it.
		bool DecodeWithLayout(const tMessageLayout& messageLayout, const tPayload& payload, tElementMessage& message)
		{
			CMemoryStream stream(payload.data(), payload.size());
			CRecordReader reader(&stream);
			message.m_Fields.clear();
			for (const tFieldLayout& layout : messageLayout.m_Fields)
			{
				tElementField field;
				field.m_Name = layout.m_Name;
				if (!ReadField(reader, layout.m_eKind, field))
					return false;
				if (layout.m_eKind != FIELD_ONE)
					message.m_Fields.push_back(std::move(field));
			}
			return reader.IsAtEnd();
		}
	}

	// The first layout that reads the payload whole wins.
	bool DecodeElementMessage(uint32_t id, const tPayload& payload, tElementMessage& message)
	{
		for (const tMessageLayout& layout : kLayouts)
		{
			if (layout.m_uiId == id && DecodeWithLayout(layout, payload, message))
				return true;
		}
		return false;
	}

	// The payload is a uint16 count, then for each entry a uint16 length that covers the 8-byte
	// identifier plus the record. For example, a length of 20 means a 12-byte record. Returns
	// false on any short read or leftover bytes, with entries then holding only those decoded so
	// far; entries is left untouched if even the count is missing.
	bool DecodeElementEntries(const tPayload& payload, std::vector<tElementEntry>& entries)
	{
		CMemoryStream stream(payload.data(), payload.size());
		CRecordReader reader(&stream);
		uint16_t count;
		if (!reader.UInt16(count))
			return false;
		entries.clear();
		for (uint16_t i = 0; i < count; ++i)
		{
			uint16_t length;
			tElementEntry entry;
			// The length counts the identifier too; the record bytes must all be there.
			if (!reader.UInt16(length) || !reader.Check(length >= kIdentifierSize) || !reader.Int32(entry.m_iType) ||
				!reader.Int32(entry.m_iId))
				return false;
			// Cannot underflow, because the check above requires a length of at least
			// kIdentifierSize.
			size_t recordSize = length - kIdentifierSize;
			// Checking against the bytes left before resizing keeps a bad length from causing a
			// large allocation.
			if (!reader.Check(recordSize <= reader.Remaining()))
				return false;
			entry.m_Record.resize(recordSize);
			if (!reader.Bytes(entry.m_Record.data(), recordSize))
				return false;
			entries.push_back(std::move(entry));
		}
		return reader.IsAtEnd();
	}

	// The exact size check means, for example, that a count of 3 needs exactly 14 bytes. A count
	// the payload cannot hold therefore fails before anything is allocated.
	bool DecodeDeletedElements(const tPayload& payload, std::vector<int32_t>& ids)
	{
		CMemoryStream stream(payload.data(), payload.size());
		CRecordReader reader(&stream);
		uint16_t count;
		// Four bytes per id must be there before anything is kept.
		if (!reader.UInt16(count) || payload.size() != 2 + 4 * size_t{count})
			return false;
		// Prefilled with -1; after the size check every read has its bytes, and IsOk confirms the
		// reader stayed sound.
		ids.assign(count, -1);
		for (int32_t& id : ids)
			reader.Int32(id);
		return reader.IsOk();
	}

	// Elements read from entries belong to a manager without clients or transport, which
	// resolves nothing and sends nothing.
	class CBotWorld::CManager : public CNetObjectMgr, public IElementWorld
	{
	public:
		explicit CManager(int32_t game) : CNetObjectMgr(nullptr, nullptr), m_iGame(game) {}

		// Passes this object in both roles the factory takes.
		Strong<CNetObject> Create(int32_t type) override { return CreateServerElement(this, this, type); }
		int32_t GetGame() const override { return m_iGame; }
		// Offers no colour definitions to the elements created here.
		const tVehicleColourDefinition* PickVehicleColours(int32_t) override { return nullptr; }
		void OnPedSpawned(CServerPed*) override {}

	private:
		int32_t m_iGame;
	};

	CBotWorld::CBotWorld(int32_t game) : m_pManager(std::make_unique<CManager>(game))
	{
	}

	CBotWorld::~CBotWorld() = default;

	// A create entry holds a create record followed by a sync record, while a sync entry holds
	// only the sync record. In both cases the stream must be consumed exactly, or null is
	// returned. Null is also returned for a type the factory does not make.
	Strong<CNetObject> CBotWorld::ReadEntry(const tElementEntry& entry, bool create)
	{
		Strong<CNetObject> pElement = NewElement(entry.m_iType);
		if (!pElement)
			return nullptr;
		CMemoryStream stream(entry.m_Record.data(), entry.m_Record.size());
		if (create && !pElement->ReadCreatePacket(&stream))
			return nullptr;
		if (!pElement->ReadSyncPacket(&stream) || stream.Tell() != stream.GetLength())
			return nullptr;
		return pElement;
	}

	Strong<CNetObject> CBotWorld::NewElement(int32_t type)
	{
		return m_pManager->Create(type);
	}

	// Returns an empty string for anything it cannot decode.
	std::string CBotWorld::Describe(const tReceivedMessage& message)
	{
		switch (message.m_uiId)
		{
			case SERVER_CREATE_ELEMENTS: return DescribeEntries(*this, message.m_Payload, true);
			case SERVER_ELEMENT_SYNC: return DescribeEntries(*this, message.m_Payload, false);
			case SERVER_DELETE_ELEMENTS: return DescribeDeleted(message.m_Payload);
			default:
			{
				tElementMessage decoded;
				if (!DecodeElementMessage(message.m_uiId, message.m_Payload, decoded))
					return std::string();
				return DescribeFields(decoded);
			}
		}
	}

	// Only create, sync, delete and syncer-changed messages alter the world, and a message that
	// fails to decode is ignored. A created element replaces any kept element with the same id.
	// Sync entries for ids not kept are skipped, and the others are read straight onto the kept
	// element.
	void CBotWorld::Apply(const tReceivedMessage& message)
	{
		std::vector<tElementEntry> entries;
		std::vector<int32_t> ids;
		tElementMessage decoded;
		if (message.m_uiId == SERVER_CREATE_ELEMENTS && DecodeElementEntries(message.m_Payload, entries))
		{
			for (const tElementEntry& entry : entries)
			{
				if (Strong<CNetObject> pElement = ReadEntry(entry, true))
					m_Elements[entry.m_iId] = {pElement, ReadCreateSyncer(entry)};
			}
		}
		else if (message.m_uiId == SERVER_ELEMENT_SYNC && DecodeElementEntries(message.m_Payload, entries))
		{
			for (const tElementEntry& entry : entries)
			{
				auto found = m_Elements.find(entry.m_iId);
				if (found == m_Elements.end())
					continue;
				CMemoryStream stream(entry.m_Record.data(), entry.m_Record.size());
				found->second.m_pElement->ReadSyncPacket(&stream);
			}
		}
		else if (message.m_uiId == SERVER_DELETE_ELEMENTS && DecodeDeletedElements(message.m_Payload, ids))
		{
			for (int32_t id : ids)
				m_Elements.erase(id);
		}
		else if (message.m_uiId == SERVER_SYNCER_CHANGED &&
			DecodeElementMessage(message.m_uiId, message.m_Payload, decoded))
		{
			// Get returns a double; the ids are cast back to int32.
			auto found = m_Elements.find(static_cast<int32_t>(decoded.Get("element")));
			if (found != m_Elements.end())
				found->second.m_iSyncer = static_cast<int32_t>(decoded.Get("syncer"));
		}
	}

	// The world holds the reference; Apply drops it when the id is deleted or created again.
	CNetObject* CBotWorld::Find(int32_t id) const
	{
		auto found = m_Elements.find(id);
		return found == m_Elements.end() ? nullptr : found->second.m_pElement.Get();
	}

	// Returns -1 for an id that is not kept.
	int32_t CBotWorld::GetSyncer(int32_t id) const
	{
		auto found = m_Elements.find(id);
		return found == m_Elements.end() ? -1 : found->second.m_iSyncer;
	}

	// Writes a fresh sync record for each kept element whose syncer equals index, and skips
	// elements whose write fails. Entries follow the map's iteration order and are meant for
	// SendElementSync.
	std::vector<tElementEntry> CBotWorld::GetSyncEntries(int32_t index) const
	{
		std::vector<tElementEntry> entries;
		for (const auto& [id, kept] : m_Elements)
		{
			if (kept.m_iSyncer != index)
				continue;
			CUnlimitedStream record;
			if (!kept.m_pElement->WriteSyncPacket(&record))
				continue;
			entries.push_back(
				{kept.m_pElement->GetType(), id, tPayload(record.GetData(), record.GetData() + record.GetLength())});
		}
		return entries;
	}

	// Writes the layout DecodeElementEntries reads: the count, then for each entry a length that
	// includes the 8-byte identifier. Both are cast to uint16, so a 12-byte record is written with
	// length 20. Returns false when writing failed or the bot has no server peer.
	bool SendElementSync(CBotClient& bot, const std::vector<tElementEntry>& entries)
	{
		Packet packet(CLIENT_ELEMENT_SYNC);
		CRecordWriter writer(&packet);
		writer.UInt16(static_cast<uint16_t>(entries.size()));
		for (const tElementEntry& entry : entries)
		{
			writer.UInt16(static_cast<uint16_t>(kIdentifierSize + entry.m_Record.size()));
			writer.Int32(entry.m_iType);
			writer.Int32(entry.m_iId);
			writer.Bytes(entry.m_Record.data(), entry.m_Record.size());
		}
		return writer.IsOk() && bot.Send(&packet);
	}
}
