/*
 * Keeps the built-in effect catalogue and the manager that lists and creates effects from it. The
 * catalogue is a fixed table of GUID text, name, factory, kind and an offered flag.
 * TStandardAddOnInterface looks entries up in the table and reports unknown IDs by showing a
 * message and throwing EAbort. TAddOnManager asks each provider for its offered IDs and keeps them
 * with one TAddOnInfo per ID in two parallel lists. CreateAddOn finds the bridge's GUID in those
 * lists and has the owning provider build the effect.
 */
#include "effects/MyAddOnManager.h"

#include "effects/MyFilters.h"
#include "effects/MyGifOverlays.h"
#include "effects/MyMovieOverlays.h"
#include "effects/MyOverlays.h"
#include "effects/MyTextOverlays.h"
#include "effects/MyTransitions.h"
#include "platform/Exceptions.h"
#include "platform/Ui.h"

namespace kv {

// "Shapes" has no class of its own.
const std::array<TAddOnCatalogueEntry, kAddOnCatalogueSize> kAddOnCatalogue = {{
    {"{17C85AB5-9D42-44C0-A419-AF1C33D77BBC}", "Still image overlay", CreateAddOnOf<TBitmapOverlay>,
     akOverlay, true},
    {"{A47737BF-EE1F-493F-BC42-6FA330BBA65B}", "Transparent image overlay",
     CreateAddOnOf<TOpaqueBitmapOverlay>, akOverlay, true},
    {"{A0B8F036-67F4-4B94-8DF9-0B4FA8FA6060}", "Title overlay", CreateAddOnOf<TSimpleTextOverlay>,
     akOverlay, true},
    {"{77D4093F-9B0C-405E-9647-4E27296E2D8E}", "Opaque title overlay",
     CreateAddOnOf<TOpaqueSimpleTextOverlay>, akOverlay, true},
    {"{BA34B4A6-E1B9-4CAE-9BBE-8FA16B896B82}", "SubTitle overlay", CreateAddOnOf<TSubTitleOverlay>,
     akOverlay, true},
    {"{F3C34695-8149-4D2C-AE86-DAA65EF943E9}", "Movie overlay", CreateAddOnOf<TMovieOverlay>,
     akOverlay, true},
    {"{B6C646EF-84FC-4426-873F-1A9AB45BB088}", "Credit title overlay",
     CreateAddOnOf<TCreditOverlay>, akOverlay, false},
    {"{91DF5308-4A0E-451F-9135-6F292AA3C1E4}", "Opaque movie overlay",
     CreateAddOnOf<TTransMovieOverlay>, akOverlay, false},
    {"{32AB0414-C129-44C1-9750-F72D76C9E216}", "Round movie overlay",
     CreateAddOnOf<TRoundMovieOverlay>, akOverlay, false},
    {"{617981A1-CDF0-40F5-B055-0731130123D2}", "Focus frame image overlay",
     CreateAddOnOf<TFocusOverlay>, akOverlay, false},
    {"{57D08FE9-5EFD-403A-AD03-56BCA11652E5}", "Rotating opaque overlay",
     CreateAddOnOf<TRotateOverlay>, akOverlay, false},
    {"{4C6A329F-7310-4846-A4C8-BE5BAB58A344}", "GIF animation overlay",
     CreateAddOnOf<TGIFAnimOverlay>, akOverlay, true},
    {"{4C6A329F-7310-4846-A4C8-BE5CAB58A344}", "Transparent GIF animation overlay",
     CreateAddOnOf<TGIFTransAnimOverlay>, akOverlay, true},
    {"{4170F961-06B7-4F57-9EFC-CED01EF36191}", "Shapes", nullptr, akOverlay, false},
    {"{7602E471-A8CA-46B2-B869-8AF956428110}", "Horizontal slide", CreateAddOnOf<TTransHorzSlide>,
     akTransition, true},
    {"{DAAF6E9E-0860-4386-B08C-47BB92CBE123}", "Vertical slide", CreateAddOnOf<TTransVertSlide>,
     akTransition, true},
    {"{71B4D000-6339-4E21-BD8F-E3045AF3A447}", "Dimming", CreateAddOnOf<TTransDimmed>, akTransition,
     true},
    {"{DB6B2B3F-5270-4B7F-B211-25447DAB71F1}", "Opening eyes", CreateAddOnOf<TTransEyesOpen>,
     akTransition, false},
    {"{C4E3FBC0-F900-11D6-A6C2-0050DA5016A5}", "Dissolve", CreateAddOnOf<TTransDissolve>,
     akTransition, false},
    {"{D472437A-CE58-42FB-9316-1795B4EED7BA}", "Brightness", CreateAddOnOf<TBrightnessFilter>,
     akFilter, true},
    {"{F5B6A73E-29F9-440C-BFCA-13FF8B98601C}", "Light temperature adjustment",
     CreateAddOnOf<TColorFilter>, akFilter, true},
    {"{1A795249-8860-41B0-928F-DEAD9EE9B8AB}", "TV shop filter", CreateAddOnOf<TPolyFilter>,
     akFilter, false},
    {"{D344FEA5-73EC-47E0-A569-B354805E0300}", "Zoom filter", CreateAddOnOf<TZoomFilter>, akFilter,
     false},
    {"{8ADD4797-A768-4D23-9D76-684FD592E98B}", "Sepia filter", CreateAddOnOf<TSepiaFilter>,
     akFilter, false},
    {"{A832BDD4-16AA-4E96-A95A-7E2088697146}", "Mirror filter", CreateAddOnOf<TMirrorFilter>,
     akFilter, false},
    {"{689F3C34-B74B-47DD-B32B-AE1CC8333C8A}", "Sharpen filter", CreateAddOnOf<TSharpenFilter>,
     akFilter, true},
    {"{8A0494DB-2365-42DF-B0B1-50961DDD79D5}", "Soften filter", CreateAddOnOf<TSoftenFilter>,
     akFilter, true},
    {"{B2BBB004-9D4B-4EDA-BC08-318BA5003786}", "Emboss filter", CreateAddOnOf<TEmbossFilter>,
     akFilter, true},
    {"{CFC5BE01-FB37-46F9-9A26-E4143B9D7818}", "Blur filter", CreateAddOnOf<TBlurFilter>, akFilter,
     true},
    {"{84447B17-D437-4C2A-A038-87635361492F}", "Edge filter", CreateAddOnOf<TEdgeFilter>, akFilter,
     true},
    {"{D2B8F191-EF1F-4F65-A746-63DA892CF414}", "Laplace filter", CreateAddOnOf<TLaplaceFilter>,
     akFilter, true},
    {"{18F99F8E-D305-4CE9-A2A5-FB2C7F19A6C1}", "Enchange filter", CreateAddOnOf<TEnchangeFilter>,
     akFilter, true},
    {"{2D9BC8A8-6E5D-4FB6-9DBC-9F009B6A3D3D}", "Sketch filter", CreateAddOnOf<TSketchFilter>,
     akFilter, true},
    {"{1C285050-BEEF-4AED-8697-A49A53A2D6A1}", "Negative filter", CreateAddOnOf<TNegativeFilter>,
     akFilter, true},
    {"{1B1E6253-71E8-49C6-9EC8-A8586CB2ADF5}", "Stepback", CreateAddOnOf<TStepBackFilter>, akFilter,
     true},
    {"{4CF7E401-D89D-4E03-B5EC-AC56CDAFACE4}", "Freeze", CreateAddOnOf<TFreezeFilter>, akFilter,
     true},
}};

namespace {

// [[noreturn]] lets callers use an entry right after the check without testing it for null again.
[[noreturn]] void reportUnknown(const char* what, const QString& id) {
  ui().showMessage(QString::fromLatin1(what) + id);
  throw EAbort();
}

const TAddOnCatalogueEntry* findEntry(const QString& id) {
  // The search is linear over the table, and the comparison is exact, so case matters.
  for (const TAddOnCatalogueEntry& e : kAddOnCatalogue)
    if (id == QLatin1String(e.ID)) return &e;
  return nullptr;
}

}  // namespace

// --- TStandardAddOnInterface ---

bool TStandardAddOnInterface::GetObjectIDs(QStringList& list) {
  list.clear();
  // Only offered entries are listed, in table order, so un-offered ones never reach the manager.
  for (const TAddOnCatalogueEntry& e : kAddOnCatalogue)
    if (e.Offered) list.append(QString::fromLatin1(e.ID));
  return true;
}

QString TStandardAddOnInterface::GetObjectName(const QString& id) {
  const TAddOnCatalogueEntry* e = findEntry(id);
  if (!e) reportUnknown("GetObjectName: ID unknown", id);
  return QString::fromLatin1(e->Name);
}

TAddOnKind TStandardAddOnInterface::GetObjectKind(const QString& id) {
  // An empty id is excluded first because it would be contained in every GUID.
  if (!id.isEmpty()) {
    // The groups in catalogue order; the first whose texts hold the fragment wins.
    for (TAddOnKind group : {akOverlay, akTransition, akFilter})
      for (const TAddOnCatalogueEntry& e : kAddOnCatalogue)
        if (e.Kind == group && QLatin1String(e.ID).contains(id)) return group;
  }
  reportUnknown("GetObjectName: ID unknown", id);
}

std::unique_ptr<TCustomAddOn> TStandardAddOnInterface::CreateObject(TAddOnBridge* bridge) {
  const QString id = bridge ? bridge->AddOnID : QString();
  const TAddOnCatalogueEntry* e = findEntry(id);
  // Un-offered entries are created too. "Shapes" has no factory and is reported like an unknown
  // ID, as is a null bridge, whose id is empty.
  if (!e || !e->Class) reportUnknown("CreateObject: Index unknown", id);
  return e->Class(bridge);
}

// --- TAddOnInfo ---

QString TAddOnInfo::GetName() const {
  // Names longer than 255 characters are cut to 255.
  return Interface->GetObjectName(ID).left(255);
}

TAddOnKind TAddOnInfo::GetKind() const {
  return Interface->GetObjectKind(ID);
}

// --- TAddOnManager ---

TAddOnManager::TAddOnManager() {
  // The provider must be registered first, because RebuildInfos only walks interfaces_.
  RegisterStandardInterface();
  RebuildInfos();
}

TAddOnManager::~TAddOnManager() {
  // infos_ hold raw pointers to the providers, so they are cleared before the providers that those
  // pointers name.
  ClearInfos();
  interfaces_.clear();
}

void TAddOnManager::RegisterStandardInterface() {
  interfaces_.push_back(std::make_unique<TStandardAddOnInterface>());
}

void TAddOnManager::ClearInfos() {
  infos_.clear();
  ids_.clear();
}

void TAddOnManager::RebuildInfos() {
  ClearInfos();
  QStringList listed;
  for (const auto& provider : interfaces_) {
    // listed is reused across providers, so it is cleared before each one fills it.
    listed.clear();
    provider->GetObjectIDs(listed);
    for (const QString& id : listed) {
      ids_.append(id);
      // ids_ and infos_ are appended together, so an index in one is valid in the other.
      infos_.push_back(std::make_unique<TAddOnInfo>(provider.get(), id));
    }
  }
}

bool TAddOnManager::FillList(QList<TAddOnListItem>& items) const {
  items.clear();
  // Info is a borrowed pointer that stays valid until the next RebuildInfos or the manager's end.
  for (const auto& info : infos_) items.append(TAddOnListItem{info->GetName(), info.get()});
  return true;
}

std::unique_ptr<TCustomAddOn> TAddOnManager::CreateAddOn(TAddOnBridge* bridge) {
  if (!bridge) return nullptr;
  // indexOf returns the first equal GUID, so if two providers list the same one, the earlier
  // provider wins. A GUID that is not offered returns nullptr here without any message.
  const qsizetype at = ids_.indexOf(bridge->AddOnID);
  if (at < 0) return nullptr;
  const TAddOnInfo& info = *infos_[size_t(at)];
  std::unique_ptr<TCustomAddOn> addOn = info.Interface->CreateObject(bridge);
  // The name is taken from the provider's catalogue name, replacing whatever the effect set
  // itself.
  if (addOn) addOn->Name = info.Interface->GetObjectName(info.ID);
  return addOn;
}

}  // namespace kv
