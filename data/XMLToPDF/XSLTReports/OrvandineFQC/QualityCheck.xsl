<?xml version="1.0" encoding="UTF-8"?>
<!-- Pieces the quality-check documents share (the report and the
     certificates), built on the shared report sheet: the title block with
     the verdict, the summary of the figures that decide the verdict against
     their limits (the tolerances the run recorded in "Tolerances"), and
     values with their units. A value the run did not record says so. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
                xmlns:lbl="urn:kyr:report-labels" exclude-result-prefixes="lbl">
  <xsl:include href="../Common/ReportCommon.xsl"/>

  <xsl:variable name="tolerances" select="/Container/Container[@name='Tolerances']"/>
  <xsl:variable name="passed" select="/Container/Value[@name='Success'] = 'true'"/>

  <!-- Values -->

  <xsl:template name="qc-mm">
    <xsl:param name="v"/>
    <xsl:param name="scale" select="1"/>
    <xsl:choose>
      <xsl:when test="contains($v, 'inf')"><xsl:call-template name="missing"><xsl:with-param name="reason" select="lbl:text('IDS_FQC_NOT_MEASURED')"/></xsl:call-template></xsl:when>
      <xsl:otherwise>
        <xsl:call-template name="number">
          <xsl:with-param name="value" select="$v"/><xsl:with-param name="unit" select="'mm'"/><xsl:with-param name="scale" select="$scale"/>
        </xsl:call-template>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="qc-m">
    <xsl:param name="v"/>
    <xsl:call-template name="number">
      <xsl:with-param name="value" select="$v"/><xsl:with-param name="unit" select="'m'"/><xsl:with-param name="pattern" select="'0.0000'"/>
    </xsl:call-template>
  </xsl:template>

  <xsl:template name="qc-count">
    <xsl:param name="v"/>
    <xsl:call-template name="number"><xsl:with-param name="value" select="$v"/><xsl:with-param name="pattern" select="'0'"/></xsl:call-template>
  </xsl:template>

  <xsl:template name="qc-result">
    <xsl:param name="v"/>
    <xsl:choose>
      <xsl:when test="$v = 'true'"><span class="pass"><xsl:value-of select="lbl:text('IDS_REPORT_PASSED')"/></span></xsl:when>
      <xsl:when test="$v = 'false'"><span class="fail"><xsl:value-of select="lbl:text('IDS_REPORT_FAILED')"/></span></xsl:when>
      <xsl:otherwise><xsl:call-template name="missing"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- The largest of the numbers (empty when there is none). -->
  <xsl:template name="qc-largest">
    <xsl:param name="values"/>
    <xsl:for-each select="$values[string(number(.)) != 'NaN']">
      <xsl:sort select="number(.)" data-type="number" order="descending"/>
      <xsl:if test="position() = 1"><xsl:value-of select="."/></xsl:if>
    </xsl:for-each>
  </xsl:template>

  <!-- 'true' when every item passed, else 'false'. -->
  <xsl:template name="qc-all-passed">
    <xsl:param name="items"/>
    <xsl:choose>
      <xsl:when test="$items[Value[@name='Success'] != 'true']">false</xsl:when>
      <xsl:otherwise>true</xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- Title block -->

  <xsl:template name="qc-title-block">
    <xsl:param name="title"/>
    <xsl:variable name="r" select="/Container"/>
    <xsl:call-template name="title-block">
      <xsl:with-param name="title" select="$title"/>
      <xsl:with-param name="scanner">
        <xsl:choose>
          <xsl:when test="normalize-space($r/Value[@name='Model']) != ''"><xsl:value-of select="$r/Value[@name='Model']"/></xsl:when>
          <xsl:otherwise><xsl:value-of select="lbl:text('IDS_REPORT_SCANNER_MODEL')"/></xsl:otherwise>
        </xsl:choose>
      </xsl:with-param>
      <xsl:with-param name="serial" select="$r/Value[@name='Sensor']"/>
      <xsl:with-param name="date" select="$r/Value[@name='Date']"/>
      <xsl:with-param name="operator" select="$r/Value[@name='Username']"/>
      <xsl:with-param name="version" select="$r/Value[@name='QuarnVersion']"/>
      <xsl:with-param name="verdict">
        <xsl:choose>
          <xsl:when test="$passed">passed</xsl:when>
          <xsl:otherwise>failed</xsl:otherwise>
        </xsl:choose>
      </xsl:with-param>
      <xsl:with-param name="verdict-detail">
        <xsl:if test="not($passed)"><xsl:value-of select="$r/Value[@name='Error']"/></xsl:if>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>

  <!-- Summary: each figure that decides the verdict against its limit -->

  <xsl:template name="qc-summary">
    <xsl:variable name="r" select="/Container"/>
    <xsl:variable name="pairs" select="$r/Container[@name='MarkerDistances']/Container"/>
    <xsl:variable name="measuredPairs" select="$pairs[number(Value[@name='Measurement-m']) &gt;= 0]"/>
    <xsl:variable name="markers" select="$r/Container[@name='Markers']/Container"/>
    <xsl:variable name="planes" select="$r/Container[starts-with(@name, 'Plane')]"/>
    <xsl:variable name="pairReason">
      <xsl:choose>
        <xsl:when test="not($r/Container[@name='MarkerDistances'])"><xsl:value-of select="lbl:text('IDS_FQC_NOT_CHECKED')"/></xsl:when>
        <xsl:when test="not($pairs)"><xsl:value-of select="lbl:text('IDS_FQC_NO_PAIR')"/></xsl:when>
        <xsl:otherwise><xsl:value-of select="lbl:text('IDS_FQC_NOT_MEASURED')"/></xsl:otherwise>
      </xsl:choose>
    </xsl:variable>
    <xsl:variable name="largestPair">
      <xsl:if test="count($measuredPairs) = count($pairs)">
        <xsl:call-template name="qc-largest"><xsl:with-param name="values" select="$pairs/Value[@name='Error-mm']"/></xsl:call-template>
      </xsl:if>
    </xsl:variable>
    <xsl:variable name="pairsPassed"><xsl:call-template name="qc-all-passed"><xsl:with-param name="items" select="$pairs"/></xsl:call-template></xsl:variable>
    <xsl:call-template name="summary-table">
      <xsl:with-param name="rows">
        <xsl:call-template name="summary-row">
          <xsl:with-param name="label" select="concat(lbl:text('IDS_FQC_LARGEST_DISTANCE'), ' (', count($pairs), ')')"/>
          <xsl:with-param name="value" select="$largestPair"/>
          <xsl:with-param name="unit" select="'mm'"/>
          <xsl:with-param name="limit" select="$tolerances/Value[@name='MaxDistError-mm']"/>
          <xsl:with-param name="limit-kind" select="'max'"/>
          <xsl:with-param name="passed" select="$pairsPassed"/>
          <xsl:with-param name="reason" select="$pairReason"/>
        </xsl:call-template>
        <xsl:if test="number($tolerances/Value[@name='MaxDistErrorOVX-mm']) &gt; 0">
          <xsl:call-template name="summary-row">
            <xsl:with-param name="label" select="lbl:text('IDS_FQC_LARGEST_DISTANCE_X')"/>
            <xsl:with-param name="value" select="$largestPair"/>
            <xsl:with-param name="unit" select="'mm'"/>
            <xsl:with-param name="limit" select="$tolerances/Value[@name='MaxDistErrorOVX-mm']"/>
            <xsl:with-param name="limit-kind" select="'max'"/>
            <xsl:with-param name="passed" select="string($r/Value[@name='OrvandineX'] = 'true')"/>
            <xsl:with-param name="reason" select="$pairReason"/>
          </xsl:call-template>
        </xsl:if>
        <xsl:call-template name="summary-row">
          <xsl:with-param name="label" select="concat(lbl:text('IDS_FQC_LARGEST_MARKER'), ' (', count($markers), ')')"/>
          <xsl:with-param name="value">
            <xsl:call-template name="qc-largest">
              <xsl:with-param name="values" select="$markers/Value[@name='Accuracy-mm' or @name='ErrorX-mm' or @name='ErrorY-mm' or @name='ErrorZ-mm']"/>
            </xsl:call-template>
          </xsl:with-param>
          <xsl:with-param name="unit" select="'mm'"/>
          <xsl:with-param name="limit" select="$tolerances/Value[@name='MarkerMaxAccuracy-mm']"/>
          <xsl:with-param name="limit-kind" select="'max'"/>
          <xsl:with-param name="passed"><xsl:call-template name="qc-all-passed"><xsl:with-param name="items" select="$markers"/></xsl:call-template></xsl:with-param>
          <xsl:with-param name="reason">
            <xsl:choose>
              <xsl:when test="not($r/Container[@name='Markers'])"><xsl:value-of select="lbl:text('IDS_FQC_NOT_CHECKED')"/></xsl:when>
              <xsl:otherwise><xsl:value-of select="lbl:text('IDS_FQC_NO_MARKER')"/></xsl:otherwise>
            </xsl:choose>
          </xsl:with-param>
        </xsl:call-template>
        <xsl:for-each select="$planes">
          <xsl:call-template name="summary-row">
            <xsl:with-param name="label" select="concat(lbl:text('IDS_FQC_WALL'), ' ', Value[@name='PlaneName'], ': ', lbl:text('IDS_FQC_PLANE_RMS'))"/>
            <xsl:with-param name="value" select="Value[@name='PlaneRMS-mm']"/>
            <xsl:with-param name="unit" select="'mm'"/>
            <xsl:with-param name="limit" select="Value[@name='PlaneRMSMax-mm']"/>
            <xsl:with-param name="limit-kind" select="'max'"/>
          </xsl:call-template>
          <xsl:call-template name="summary-row">
            <xsl:with-param name="label" select="concat(lbl:text('IDS_FQC_WALL'), ' ', Value[@name='PlaneName'], ': ', lbl:text('IDS_FQC_PLANE_POINTS'))"/>
            <xsl:with-param name="value" select="Value[@name='PointsCount']"/>
            <xsl:with-param name="pattern" select="'0'"/>
            <xsl:with-param name="limit" select="Value[@name='PointsCountMin']"/>
            <xsl:with-param name="limit-kind" select="'min'"/>
          </xsl:call-template>
        </xsl:for-each>
        <xsl:if test="not($planes)">
          <xsl:call-template name="summary-row">
            <xsl:with-param name="label" select="concat(lbl:text('IDS_FQC_WALLS'), ': ', lbl:text('IDS_FQC_PLANE_RMS'))"/>
            <xsl:with-param name="value" select="''"/>
            <xsl:with-param name="unit" select="'mm'"/>
            <xsl:with-param name="limit" select="$tolerances/Value[@name='MaxRMSPlane-mm']"/>
            <xsl:with-param name="limit-kind" select="'max'"/>
            <xsl:with-param name="reason" select="lbl:text('IDS_FQC_NO_WALL')"/>
          </xsl:call-template>
        </xsl:if>
        <xsl:call-template name="summary-row">
          <xsl:with-param name="label" select="lbl:text('IDS_FQC_FRAMES')"/>
          <xsl:with-param name="value" select="$r/Value[@name='Frames']"/>
          <xsl:with-param name="pattern" select="'0'"/>
          <xsl:with-param name="limit" select="$tolerances/Value[@name='MinFrames']"/>
          <xsl:with-param name="limit-kind" select="'min'"/>
          <xsl:with-param name="reason" select="lbl:text('IDS_FQC_NO_RECORDING')"/>
        </xsl:call-template>
        <xsl:call-template name="summary-row">
          <xsl:with-param name="label" select="lbl:text('IDS_FQC_FRAMES')"/>
          <xsl:with-param name="value" select="$r/Value[@name='Frames']"/>
          <xsl:with-param name="pattern" select="'0'"/>
          <xsl:with-param name="limit" select="$tolerances/Value[@name='MaxFrames']"/>
          <xsl:with-param name="limit-kind" select="'max'"/>
          <xsl:with-param name="reason" select="lbl:text('IDS_FQC_NO_RECORDING')"/>
        </xsl:call-template>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>
</xsl:stylesheet>
